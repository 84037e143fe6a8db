#include "kestro_dravik/agent/server/service.hpp"

#include <utility>

#include "kestro_dravik/agent/server/discovery.hpp"
#include "kestro_dravik/agent/server/hosts.hpp"
#include "kestro_dravik/agent/server/lvm_locks.hpp"
#include "kestro_dravik/agent/server/mappings.hpp"
#include "kestro_dravik/agent/server/networks.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::agent {
namespace {

Dispatcher operations(const kestro_client::Session& admin) {
    return {
        {"delete_mapping", operation(delete_mapping, {"address"})},
        {"discover_self", operation(discover_self, {"uuid"})},
        {"get_lvm_locks", operation(get_lvm_locks, admin, {"hostname"})},
        {"get_mapping", operation(get_mapping, {"host", "router", "iface"})},
        {"get_mappings", operation(get_mappings, {})},
        {"get_network_by_router", operation(get_network_by_router, {"router"})},
        {"get_network_router", operation(get_network_router, {"network"})},
        {"get_node_router", operation(get_node_router, {"address"})},
        {"get_nodes", operation(get_nodes, {})},
        {"get_routers", operation(get_routers, {})},
        {"get_routes", operation(get_routes, {})},
        {"ping", operation(ping, {"hostname"})},
        {"update_hwinfo", operation(update_hwinfo, {"hostname", "hwinfo"})},
    };
}

}  // namespace

ServerService::ServerService(amqp::Broker broker)
    : RPCServer(operations(kestro_client::Session::for_admin(CONF())), std::move(broker),
                TargetTypes::SERVER, toolkit::process::host_name()) {}

}  // namespace kestro_dravik::agent
