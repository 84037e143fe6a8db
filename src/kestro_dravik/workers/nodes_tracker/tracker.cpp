#include "kestro_dravik/workers/nodes_tracker/tracker.hpp"

#include <algorithm>

#include "kestro_client/helpers/table.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node/off_on_purpose.hpp"
#include "kestro_dravik/workers/failures.hpp"
#include "kestro_dravik/workers/nodes_tracker/handling.hpp"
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

// Nobody knows what has been done about such a host already, so it is left to the operators,
// unless a tracker has stored the handling of its failure: one whose host has been up since is
// another's.
bool has_stored_failure(const Node& node) {
    const auto handling = unfinished_handling(node);
    return handling && handling->step < FailureStep::seen_up;
}

void warn_of_unhandled_failure(const std::string& hostname) {
    const auto node = NodeManager::find_one(col(&Node::name) == hostname);
    if (node && (node->is_reserved || node::off_on_purpose(*node) || has_stored_failure(*node))) {
        return;
    }
    logger.warning("{}", _("Hypervisor \"{0}\" was already down when it was first seen, and no "
                           "tracker has stored a handling of it. It will be neither reset nor "
                           "evacuated.",
                           hostname));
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
        notify(hypervisor, acts);
    }
    take_up_stored_handlings(acts);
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
    } else {
        logger.info("{}", _("Tracker {0} holds the lease: tracker {1} stands by.",
                            lease.current_holder(), lease.holder()));
    }
    was_active_ = holds;
    return holds;
}

// A handling that none of this tracker's changes has pending was left by another tracker, or by
// this one before it stood by: its host's failure is carried on while it is listed down, and its
// return is handled once it is listed up, which ends the failure. A tracker that stands by stores
// only that the host of a handled failure is up, lest the holder, busy with another host, never
// see it and take the host's next failure for this one.
void NodeAvailabilityTracker::take_up_stored_handlings(bool acts) {
    for (auto& [node_id, handling] : unfinished_handlings()) {
        const auto node = NodeManager::find_one(col(&Node::id) == node_id);
        const auto seen =
            node ? hypervisor_states_.find(node->name.value_or("")) : hypervisor_states_.end();
        if (seen == hypervisor_states_.end()) {
            continue;
        }
        const auto& [hostname, state] = *seen;
        if (state == NodeState::UP && handling.step < FailureStep::seen_up) {
            acts ? store_step(handling, FailureStep::seen_up) : store_return(handling);
        }
        if (!acts) {
            continue;
        }
        const bool is_left = state == NodeState::UP || handling.is_open();
        if (is_left && !mutex_.is_pending(hostname)) {
            mutex_.add(hostname, {.state = state,
                                  .handler = STATE_HANDLERS().at(state),
                                  .attempts = 1,
                                  .seen_at = clock::uptime()});
        }
    }
}

void NodeAvailabilityTracker::notify(const Hypervisor& hypervisor, bool acts) {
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
        if (!acts && state == NodeState::DOWN) {
            logger.info("{}", _("Hypervisor \"{0}\" is down. Tracker {1} stands by and leaves it "
                                "to the tracker that holds the lease.",
                                hostname, tracker_lease().holder()));
        }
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
        const LeaseKeeper keeper(tracker_lease());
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
