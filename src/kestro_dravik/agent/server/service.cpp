#include "kestro_dravik/agent/server/service.hpp"

#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "kestro_dravik/agent/server/discovery.hpp"
#include "kestro_dravik/agent/server/hosts.hpp"
#include "kestro_dravik/agent/server/lvm_locks.hpp"
#include "kestro_dravik/agent/server/mappings.hpp"
#include "kestro_dravik/agent/server/networks.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/json.hpp"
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

// The argument by which each operation that acts for one host names it.
const std::map<std::string_view, const char*> host_arguments{
    {"get_lvm_locks", "hostname"},
    {"get_mapping", "host"},
    {"ping", "hostname"},
    {"update_hwinfo", "hostname"},
};

// The host that a request acts for, if it acts for one. An argument that is no text is refused by
// the operation itself.
std::optional<std::string> host_acted_for(const std::string& method, const Json& args) {
    if (method == "delete_mapping") {
        const auto address = toolkit::text_member(args, "address");
        return address ? std::optional(host_of_mapping(*address).value_or("")) : std::nullopt;
    }
    const auto argument = host_arguments.find(method);
    return argument == host_arguments.end() ? std::nullopt
                                            : toolkit::text_member(args, argument->second);
}

// A host's agent sends under the broker user of the host's name, and the services under their
// own, which may act for any host. A message that names no user proves nothing: the agents leave
// the property out, unless they are told.
void admit(const std::string& method, const Json& args, const std::string& sender) {
    if (sender.empty()) {
        if (CONF().AGENT_REQUIRE_USER_ID) {
            throw Refused("The message does not name the broker user that sent it.");
        }
        return;
    }
    if (sender == CONF().RABBIT_QUEUES.USER) {
        return;
    }
    if (const auto host = host_acted_for(method, args); host && *host != sender) {
        throw Refused(host->empty() ? "No host has that mapping."
                                    : format("It acts for the host {}.", text::quote(*host)));
    }
}

}  // namespace

ServerService::ServerService(amqp::Broker broker)
    : RPCServer(operations(kestro_client::Session::for_admin(CONF())), std::move(broker),
                TargetTypes::SERVER, toolkit::process::host_name(), admit) {}

}  // namespace kestro_dravik::agent
