// The isolated networks, as the host agents are told about them. Networks, their routes and their
// isolated nodes are written outside this system.
#pragma once

#include <string>

#include "kestro_dravik/db/models/base.hpp"

namespace kestro_dravik {

inline constexpr std::size_t ADDRESS_MAX = 18;

struct Network : BaseTimestampModel<Network> {
    std::string uuid;
    std::int64_t vlan = 0;
    std::string router;

    static const sql::Table<Network>& table();
    Json to_dict() const;
};

struct Route : BaseTimestampModel<Route> {
    Id network_id = 0;
    std::string route;

    static const sql::Table<Route>& table();
    Json to_dict() const;
};

// The address, in CIDR notation, that an interface of a node holds. It goes with the node.
struct NetworkAddress : BaseTimestampModel<NetworkAddress> {
    Id host_id = 0;
    Id network_id = 0;
    std::string iface;
    std::string address;

    static const sql::Table<NetworkAddress>& table();
    Json to_dict() const;
};

struct IsolatedNode : BaseTimestampModel<IsolatedNode> {
    std::string address;
    Id network_id = 0;

    static const sql::Table<IsolatedNode>& table();
    Json to_dict(const Network& network) const;
};

// The address handed to a host that has discovered itself.
struct SelfDiscovery : BaseTimestampModel<SelfDiscovery> {
    std::string uuid;
    std::string address;

    static const sql::Table<SelfDiscovery>& table();
    Json to_dict() const;
};

}  // namespace kestro_dravik
