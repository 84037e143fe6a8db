// The nodes that stay switched off until one of them replaces a node that has failed.
#include <algorithm>
#include <map>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::node {
namespace {

using kestro_client::ComputeService;
using kestro_client::Hypervisor;
using kestro_client::NovaClient;
using toolkit::process::login_name;

constexpr Logger logger{"kestro_dravik.node.manager"};

std::vector<Node> reserve_nodes() {
    return NodeManager::get_many({.filters = col(&Node::is_reserved) == true});
}

std::vector<Node> replacements_for(const Node& failed) {
    std::vector<Node> nodes = reserve_nodes();
    std::erase_if(nodes, [&](const Node& spare) {
        return spare.hypervisor_id == failed.hypervisor_id ||
               NodeManager::get_power_state(spare) != POWER_OFF;
    });
    return nodes;
}

// What came of the power-on of a reserve node.
enum class Start { not_carried_out, unconfirmed, confirmed };

// A power-on that the device may still carry out counts as one: the node must not run while it is
// marked as a reserve, and whether it comes up is for the wait for it to tell. An interrupt may
// come after the command was sent.
Start switch_on(const Node& spare) {
    try {
        const PowerResult result = NodeManager::power_on(spare, login_name());
        logger.info("{}", _("Result of starting up a reserved hypervisor \"{0}\" is: {1}.",
                            spare.name, result));
        return result ? Start::confirmed : Start::not_carried_out;
    } catch (const power_control::PowerSentNotConfirmed& error) {
        logger.warning("{}",
                       _("Hypervisor \"{0}\" stays out of the reserve: {1}", spare.name, error));
        return Start::unconfirmed;
    } catch (const power_control::PowerDeviceException& error) {
        logger.critical("{}", error);
        return Start::not_carried_out;
    }
}

// A node that runs while it is still marked as a reserve is left out of every later failure, so
// the mark goes first: an error here leaves the node as it was, switched off, for a repeat.
Node leave_reserve(const Node& spare) {
    Node left = NodeManager::update_one(spare, {set(&Node::is_reserved, false)});
    logger.info("{}", _("Moved hypervisor \"{0}\" from reserve before starting it up; it goes back "
                        "only if it does not start.",
                        left.name));
    return left;
}

void return_to_reserve(const Node& spare) {
    NodeManager::update_one(spare, {set(&Node::is_reserved, true)});
    logger.warning("{}",
                   _("Put hypervisor \"{0}\" back into reserve: it did not start.", spare.name));
}

// Only a power-on that was certainly not carried out puts the node back. Every error but an
// interrupt came before the command was sent.
Start switch_on_or_return(const Node& spare) {
    Start start = Start::not_carried_out;
    try {
        start = switch_on(spare);
    } catch (const std::exception&) {
        return_to_reserve(spare);
        throw;
    }
    if (start == Start::not_carried_out) {
        return_to_reserve(spare);
    }
    return start;
}

// The hypervisors that are up and enabled, and whose nodes were last seen switched on, by the host
// of their compute service: libvirt names a hypervisor after the host's full domain name.
std::map<std::string, Hypervisor> usable_hypervisors(const std::vector<Hypervisor>& hypervisors) {
    std::set<std::optional<std::string>> switched_on;
    for (const Node& node :
         NodeManager::get_many({.filters = col(&Node::power_state) == POWER_ON})) {
        switched_on.insert(node.hypervisor_id);
    }
    std::map<std::string, Hypervisor> usable;
    for (const Hypervisor& hypervisor : hypervisors) {
        if (hypervisor.state == NodeState::UP && hypervisor.status == "enabled" &&
            switched_on.contains(hypervisor.id)) {
            usable.emplace(hypervisor.service_host, hypervisor);
        }
    }
    return usable;
}

}  // namespace

Node NodeManager::set_reserved(Ref<Node> node) {
    const Node spare = get_instance(node);
    if (!is_on_or_off(get_power_state(spare))) {
        throw ValueError(_("This action can't be done for hypervisor '{0}'. Assigned power control "
                           "was not found or in 'reset' or 'init' state.",
                           spare.name));
    }
    return update_one(spare, {set(&Node::is_reserved, true)});
}

void NodeManager::shut_down_reserved_nodes(const GlobalRequestId& global_request_id) {
    const std::string user_name = login_name();
    for (const Node& spare : reserve_nodes()) {
        if (get_power_state(spare) == POWER_OFF) {
            continue;
        }
        JournalEntry entry{.object_id = spare.id,
                           .action = "dravik.power_off",
                           .user_name = user_name,
                           .global_request_id = global_request_id};
        try {
            entry.success = power_off(spare, user_name).has_value();
        } catch (const power_control::PowerSentNotConfirmed& doubt) {
            entry.success = false;
            entry.message = doubt.what();
        }
        log_node_action(entry);
    }
}

std::optional<StartedReserve> NodeManager::start_up_reserved_node(
    const Node& node, const GlobalRequestId& global_request_id,
    const std::function<void(const Node&)>& chosen) {
    const std::vector<Node> spares = replacements_for(node);
    if (spares.empty()) {
        logger.info("{}", _("Did not find any reserve hypervisors!"));
        return std::nullopt;
    }
    if (chosen) {
        chosen(spares.front());
    }
    const Node spare = leave_reserve(spares.front());
    const Start start = switch_on_or_return(spare);
    if (start == Start::not_carried_out) {
        return std::nullopt;
    }
    const StartedReserve started{.node = spare, .is_confirmed = start == Start::confirmed};
    const auto journal = [&](const std::string& action, const std::string& message, bool success) {
        log_node_action({.object_id = spare.id,
                         .action = action,
                         .user_name = login_name(),
                         .global_request_id = global_request_id,
                         .message = message,
                         .success = success});
    };
    const std::string cause = format("because hypervisor \"{}\" is down", node.name);
    // The node may run whatever the journal says, and the caller is to wait for it all the same.
    try {
        if (started.is_confirmed) {
            journal("dravik.power_on", "Started reserved hypervisor " + cause, true);
        } else {
            journal("dravik.power_on",
                    format("The power-on of the reserved hypervisor, {}, was sent, not confirmed",
                           cause),
                    false);
        }
        journal("dravik.move_from_reserve", "Moved hypervisor from reserve " + cause, true);
    } catch (const std::exception& error) {
        logger.error("{}", error);
    }
    return started;
}

std::vector<Hypervisor> NodeManager::get_available_node_in_node_zone(
    const Node& node, const NovaClient& nova_client) {
    validate_instance(node);
    const std::vector<ComputeService> services = nova_client.services.list();
    const std::vector<Hypervisor> hypervisors = nova_client.hypervisors.list();
    const std::string& name = node.name.value();
    const auto own = std::ranges::find(
        services,
        kestro_client::compute_host_of(hypervisors, node.hypervisor_id, name).value_or(name),
        &ComputeService::host);
    if (own == services.end() || own->zone.empty()) {
        return {};
    }
    const auto usable = usable_hypervisors(hypervisors);
    std::vector<Hypervisor> available;
    for (const ComputeService& other : services) {
        if (other.zone == own->zone && other.host != own->host && usable.contains(other.host)) {
            available.push_back(usable.at(other.host));
        }
    }
    return available;
}

}  // namespace kestro_dravik::node
