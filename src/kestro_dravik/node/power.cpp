// Switching links and nodes.
#include <mutex>

#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/power_control/manager.hpp"
#include "kestro_dravik/power_control/operations.hpp"
#include "toolkit/interrupt.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::node {
namespace {

constexpr Logger logger{"kestro_dravik.node.manager"};

std::mutex nova_client_mutex;
std::optional<kestro_client::NovaClient> kept_nova_client;

// Unconfirmed until the device says otherwise: a process that dies before that leaves a row that
// the tracker reads against the port.
PowerControlHistory record(const Dravik& link, PowerState action, UserName user_name,
                           bool active = true) {
    if (user_name) {
        user_name->resize(text::truncate(*user_name, PowerControlHistory::user_name_length).size());
    }
    return PowerControlHistoryManager::create(
        {.node_id = NodeManager::get_instance(link.node_id).id,
         .action = action,
         .user_name = user_name,
         .active = active,
         .unconfirmed = true});
}

// What cannot be read may be off.
bool reads_on(const power_control::PortTurn& turn, Id node_id) {
    try {
        return power_control::get_coil_state(turn.control(), turn.coil()) == POWER_ON;
    } catch (const std::exception& error) {
        logger.warning("The port of node {0} cannot be read: {1}", node_id, error);
        return false;
    }
}

bool refuse_for_controllers(const Node& node, std::string_view action) {
    const ServerIds controllers = NodeManager::get_virtual_controllers();
    std::vector<std::string> running;
    for (const std::string& server : NodeManager::get_host_servers(node.hypervisor_id)) {
        if (controllers.contains(server)) {
            running.push_back(server);
        }
    }
    if (!running.empty()) {
        logger.warning(
            "{} is not allowed. Following virtual controllers are running on the hypervisor: {}",
            action, text::join(running, ", "));
    }
    return !running.empty();
}

// The row of a switching stays whenever the command may have reached the device, and goes only
// where it certainly did not: it was not sent, or the device refused it. What the port reads
// afterwards changes nothing, as a device may carry out a command after the wait.
void settle_row(const PowerControlHistory& row, const power_control::Switching& switching) {
    if (switching.delivery == power_control::Delivery::confirmed) {
        PowerControlHistoryManager::update_one(row,
                                               {set(&PowerControlHistory::unconfirmed, false)});
    } else if (!switching.may_have_reached_device()) {
        PowerControlHistoryManager::remove(row);
    }
}

// An interrupt may come while the device works on the command, so the row stays. Any other error
// of the switching came before anything was sent.
power_control::Switching switch_keeping_row(const power_control::PortTurn& turn, PowerState action,
                                            const PowerControlHistory& row) {
    try {
        return power_control::switch_coil(turn, action);
    } catch (const toolkit::KeyboardInterrupt&) {
        logger.warning("The {0} of node {1} was sent, not confirmed: it was interrupted", action,
                       row.node_id);
        throw;
    } catch (...) {
        PowerControlHistoryManager::remove(row);
        throw;
    }
}

}  // namespace

// The row comes first: the tracker must not take an off for a failure, whenever it looks. The
// port's turn is held from the read that decides the row to the outcome, so that the newest row of
// a port is that of the command carried out last, whichever process sent it. What the device
// answered stands even if its outcome cannot be recorded: the row then keeps the tracker reading
// the port.
PowerResult DraviksManager::switch_recorded(const Dravik& instance, PowerState action,
                                            const UserName& user_name) {
    const power_control::PortTurn turn(get_device(instance), instance.power_control_port);
    // A power-on that finds the host running starts no boot, so its row holds back no failure.
    const bool starts = action != POWER_ON || !reads_on(turn, instance.node_id);
    const PowerControlHistory row = record(instance, action, user_name, starts);
    const power_control::Switching switching = switch_keeping_row(turn, action, row);
    if (switching.delivery != power_control::Delivery::confirmed) {
        logger.warning(
            "The {0} of node {1} is {2}: {3}", action, instance.node_id,
            switching.may_have_reached_device() ? "sent, not confirmed" : "not carried out",
            switching.reason);
    }
    try {
        settle_row(row, switching);
    } catch (const std::exception& error) {
        logger.error("The outcome of the {0} of node {1} is not recorded: {2}", action,
                     instance.node_id, error);
    }
    return power_control::result_of(switching, action);
}

namespace {

using LinkAction = PowerResult (*)(const Dravik&, const UserName&);

PowerResult over_default_link(const Node& node, LinkAction act, const UserName& user_name) {
    const auto link = NodeManager::find_default_node_device(node);
    return link ? act(*link, user_name) : std::nullopt;
}

PowerResult guarded(const Node& node, std::string_view action, LinkAction act,
                    const UserName& user_name) {
    if (refuse_for_controllers(node, action)) {
        return std::nullopt;
    }
    logger.info("{} hypervisor: {}", action, node);
    return over_default_link(node, act, user_name);
}

}  // namespace

PowerControl DraviksManager::get_device(const Dravik& instance) {
    return power_control::PowerControlManager::get_instance(instance.power_control_id);
}

PowerResult DraviksManager::get_coil_state(const Dravik& instance) {
    return power_control::get_coil_state(get_device(instance), instance.power_control_port);
}

PowerResult DraviksManager::power_on(const Dravik& instance, const UserName& user_name) {
    return switch_recorded(instance, POWER_ON, user_name);
}

PowerResult DraviksManager::power_off(const Dravik& instance, const UserName& user_name) {
    return switch_recorded(instance, POWER_OFF, user_name);
}

PowerResult DraviksManager::reset(const Dravik& instance, const UserName& user_name) {
    return switch_recorded(instance, RESET, user_name);
}

kestro_client::NovaClient NodeManager::get_nova_client() {
    const std::scoped_lock lock(nova_client_mutex);
    if (!kept_nova_client) {
        kept_nova_client = kestro_client::get_admin_nova_client(CONF());
    }
    return *kept_nova_client;
}

void NodeManager::reset_nova_client() {
    const std::scoped_lock lock(nova_client_mutex);
    kept_nova_client.reset();
}

ServerIds NodeManager::get_virtual_controllers() {
    ServerIds controllers;
    for (const Node& node : get_many({.filters = col(&Node::controller_id) != std::nullopt})) {
        controllers.insert(node.controller_uuid().value_or(*node.controller_id));
    }
    return controllers;
}

ServerIds NodeManager::get_host_servers(const std::optional<std::string>& hypervisor_id) {
    if (hypervisor_id.value_or("").empty()) {
        return {};
    }
    const kestro_client::NovaClient nova = get_nova_client();
    const std::string host = nova.hypervisors.get(*hypervisor_id).service_host;
    ServerIds ids;
    for (const auto& server : nova.servers.list({.all_tenants = true, .host = host})) {
        ids.insert(server.id);
    }
    return ids;
}

PowerResult NodeManager::power_on(Ref<Node> node, const UserName& user_name) {
    const Node target = get_instance(node);
    logger.info("Power on node: {0}", target);
    return over_default_link(target, DraviksManager::power_on, user_name);
}

PowerResult NodeManager::power_off(Ref<Node> node, const UserName& user_name) {
    return guarded(get_instance(node), "Power off", DraviksManager::power_off, user_name);
}

PowerResult NodeManager::reset(Ref<Node> node, const UserName& user_name) {
    return guarded(get_instance(node), "Reset", DraviksManager::reset, user_name);
}

bool NodeManager::reset_failed_host(const Node& node, const GlobalRequestId& global_request_id) {
    JournalEntry entry{.object_id = node.id,
                       .action = "dravik.reset",
                       .global_request_id = global_request_id,
                       .success = false};
    try {
        entry.success = reset(node, toolkit::process::login_name()).has_value();
    } catch (const power_control::PowerSentNotConfirmed& doubt) {
        entry.message = doubt.what();
        log_node_action(entry);
        return true;
    } catch (const std::exception& error) {
        entry.message = error.what();
        log_node_action(entry);
        throw;
    }
    log_node_action(entry);
    return entry.success;
}

PowerResult NodeManager::get_power_state(Ref<Node> node) {
    return get_power_state(find_default_node_device(node));
}

PowerResult NodeManager::get_power_state(const std::optional<Dravik>& link) {
    const auto report = [&](const std::exception& error) {
        logger.error("Failed to get the coil state of the power control with id \"{0}\": {1}",
                     link->power_control_id, error);
    };
    try {
        return link ? DraviksManager::get_coil_state(*link) : std::nullopt;
    } catch (const power_control::PowerDeviceException& error) {
        report(error);
    } catch (const ValueError& bad_coil) {
        report(bad_coil);
    }
    return std::nullopt;
}

}  // namespace kestro_dravik::node
