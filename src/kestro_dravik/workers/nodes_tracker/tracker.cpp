#include "kestro_dravik/workers/nodes_tracker/tracker.hpp"

#include <algorithm>

#include "kestro_client/helpers/table.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node/off_on_purpose.hpp"
#include "kestro_dravik/workers/failures.hpp"
#include "kestro_dravik/workers/nodes_tracker/initializer.hpp"
#include "kestro_dravik/workers/nodes_tracker/lease.hpp"
#include "kestro_dravik/workers/nodes_tracker/state_handlers.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using kestro_client::Hypervisor;
using node::NodeManager;
using node::NodeState;
using NodesByName = std::unordered_map<std::string, Node>;

constexpr Logger logger{"kestro_dravik.workers.nodes_tracker.tracker"};

int max_retries(std::string_view state) {
    const TrackerSettings& settings = CONF().SETTINGS_TRACKER;
    return state == NodeState::DOWN ? settings.mutex : settings.mutex_up;
}

NodesByName nodes_of(const std::vector<Hypervisor>& hypervisors) {
    std::vector<std::string> names;
    std::ranges::transform(hypervisors, std::back_inserter(names),
                           &Hypervisor::hypervisor_hostname);
    NodesByName nodes;
    for (Node& node : NodeManager::get_many({.filters = col(&Node::name).in(names)})) {
        nodes.emplace(node.name.value(), std::move(node));
    }
    return nodes;
}

std::string get_nodes_info(const std::vector<Hypervisor>& hypervisors, const NodesByName& nodes) {
    std::vector<kestro_client::TableRow> rows;
    for (const Hypervisor& hypervisor : hypervisors) {
        const auto found = nodes.find(hypervisor.hypervisor_hostname);
        if (found == nodes.end()) {
            logger.error("Hypervisor with name '{}' is not synced!",
                         hypervisor.hypervisor_hostname);
            continue;
        }
        const auto& [name, node] = *found;
        rows.push_back({std::to_string(node.id), name, hypervisor.host_ip,
                        to_string(node.is_reserved), hypervisor.state,
                        node.power_state ? format("{}", node.power_state) : "-"});
    }
    return kestro_client::build_wrapped_table(
        {"Node ID", "Name", "Host IP", "Is Reserved", "State", "Power State"}, rows);
}

// The handling of a failure begins with its journal row, whichever tracker writes it: the one that
// saw the host go down a pass later has it too.
bool is_taken_up_elsewhere(const std::string& hostname, const PendingChange& change) {
    const auto node = NodeManager::find_one(col(&Node::name) == hostname);
    if (change.state != NodeState::DOWN || !node) {
        return false;
    }
    const auto started = JournalManager::get_many(
        {.filters = {col(&JournalEntry::object_id) == node->id,
                     col(&JournalEntry::action) == "dravik.node_down_handler_started"},
         .limit = 1,
         .order_by = col(&JournalEntry::id).desc()});
    if (started.empty() || !started.front().created_at) {
        return false;
    }
    // The row's age by the database's clock, which dated it; the change's by ours.
    const Seconds started_ago = database_now() - *started.front().created_at;
    return started_ago < clock::uptime() - change.seen_at + CONF().SETTINGS_TRACKER.loop_time;
}

// Nobody knows what has been done about such a host already, so it is left to the operators.
void warn_of_unhandled_failure(const std::string& hostname) {
    const auto node = NodeManager::find_one(col(&Node::name) == hostname);
    if (!node || !(node->is_reserved || node::off_on_purpose(*node))) {
        logger.warning("{}", _("Hypervisor \"{0}\" was already down when it was first seen. It "
                               "will be neither reset nor evacuated.",
                               hostname));
    }
}

}  // namespace

void NodeAvailabilityTracker::track() {
    const bool acts = is_active();
    const Seconds listed_at = clock::uptime();
    const std::vector<Hypervisor> hypervisors = nova_client_.hypervisors.list();
    if (acts) {
        node::settle_offs(hypervisors, listed_at);
    }
    // Its nodes are read for it alone.
    if (logger.is_enabled(toolkit::logging::Level::debug)) {
        logger.debug("TICK:\n{0}", get_nodes_info(hypervisors, nodes_of(hypervisors)));
    }
    for (const Hypervisor& hypervisor : hypervisors) {
        notify(hypervisor);
    }
    if (acts) {
        mutex_.step();
    }
    logger.debug("Dravik done ticking...");
}

bool NodeAvailabilityTracker::is_active() {
    const TrackerLease& lease = tracker_lease();
    const bool holds = lease.renew();
    if (holds == was_active_) {
        return holds;
    }
    if (holds) {
        logger.info("{}", _("Tracker {0} holds the lease and acts.", lease.holder()));
        mutex_.forget_if(is_taken_up_elsewhere);
    } else {
        logger.info("{}",
                    _("Another tracker holds the lease: tracker {0} stands by.", lease.holder()));
    }
    was_active_ = holds;
    return holds;
}

void NodeAvailabilityTracker::notify(const Hypervisor& hypervisor) {
    const std::string& hostname = hypervisor.hypervisor_hostname;
    const auto handled = STATE_HANDLERS().find(hypervisor.state);
    if (handled == STATE_HANDLERS().end()) {
        logger.info("{}", _("Got unhandled status: {0} on {1}.", hypervisor.state, hostname));
        return;
    }
    const auto& [state, handler] = *handled;
    const auto previous = hypervisor_states_.find(hostname);
    if (previous == hypervisor_states_.end()) {
        if (state == NodeState::DOWN) {
            warn_of_unhandled_failure(hostname);
        }
    } else if (previous->second != state) {
        handler.on_seen(hostname);
        mutex_.add(hostname, {.state = state,
                              .handler = handler,
                              .attempts = max_retries(state),
                              .seen_at = clock::uptime()});
    }
    hypervisor_states_[hostname] = state;
}

void start_worker() {
    logger.info("Starting node tracker initialization.");
    while (!workers::log_failure_of(logger, initialize_dravik)) {
        clock::sleep_for(CONF().SETTINGS_TRACKER.loop_time);
    }
    NodeAvailabilityTracker tracker;
    logger.info("Starting node tracker.");
    try {
        while (true) {
            workers::log_failure_of(logger, [&] { tracker.track(); });
            logger.debug("done ticking");
            clock::sleep_for(CONF().SETTINGS_TRACKER.loop_time);
        }
    } catch (const toolkit::KeyboardInterrupt&) {
        const toolkit::interrupt::Shield last_statement;
        workers::log_failure_of(logger, [] { tracker_lease().release(); });
        throw;
    }
}

}  // namespace kestro_dravik::nodes_tracker
