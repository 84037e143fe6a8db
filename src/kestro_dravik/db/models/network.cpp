#include "kestro_dravik/db/models/network.hpp"

#include "toolkit/json.hpp"

namespace kestro_dravik {

using toolkit::make_object;

// clang-format off
const sql::Table<Network>& Network::table() {
    static const auto table = timestamped_table<Network>("networks", {
        {"uuid", &Network::uuid},
        {"vlan", &Network::vlan},
        {"router", &Network::router},
    });
    return table;
}

const sql::Table<Route>& Route::table() {
    static const auto table = timestamped_table<Route>("routes", {
        {"network_id", &Route::network_id},
        {"route", &Route::route},
    });
    return table;
}

const sql::Table<NetworkAddress>& NetworkAddress::table() {
    static const auto table = timestamped_table<NetworkAddress>("network_addresses", {
        {"host_id", &NetworkAddress::host_id},
        {"network_id", &NetworkAddress::network_id},
        {"iface", &NetworkAddress::iface},
        {"address", &NetworkAddress::address},
    });
    return table;
}

const sql::Table<IsolatedNode>& IsolatedNode::table() {
    static const auto table = timestamped_table<IsolatedNode>("isolated_nodes", {
        {"address", &IsolatedNode::address},
        {"network_id", &IsolatedNode::network_id},
    });
    return table;
}

const sql::Table<SelfDiscovery>& SelfDiscovery::table() {
    static const auto table = timestamped_table<SelfDiscovery>("self_discovery", {
        {"uuid", &SelfDiscovery::uuid},
        {"address", &SelfDiscovery::address},
    });
    return table;
}
// clang-format on

Json Network::to_dict() const {
    return make_object({{"id", stored_id()}, {"vlan", vlan}, {"router", router}});
}

Json Route::to_dict() const {
    return make_object({{"id", stored_id()}, {"route", route}});
}

Json NetworkAddress::to_dict() const {
    return make_object({{"id", stored_id()},
                        {"host_id", host_id},
                        {"network_id", network_id},
                        {"iface", iface},
                        {"address", address}});
}

Json IsolatedNode::to_dict(const Network& network) const {
    return make_object({{"id", stored_id()}, {"address", address}, {"network", network.uuid}});
}

Json SelfDiscovery::to_dict() const {
    return make_object({{"id", stored_id()}, {"uuid", uuid}, {"address", address}});
}

}  // namespace kestro_dravik
