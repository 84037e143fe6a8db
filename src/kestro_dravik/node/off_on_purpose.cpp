#include "kestro_dravik/node/off_on_purpose.hpp"

#include <algorithm>
#include <map>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/models/relations.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "toolkit/first_seen.hpp"

namespace kestro_dravik::node {
namespace {

using History = PowerControlHistoryManager;

constexpr Logger logger{"kestro_dravik.node.off_on_purpose"};

// Of each node, by its newest row.
clock::FirstSeen& rows_read() {
    static clock::FirstSeen reads;
    return reads;
}

// Of each node that is off on purpose, by its off and the state that the host was listed in.
clock::FirstSeen& listings() {
    static clock::FirstSeen listed;
    return listed;
}

// A row is known by its id and its time, which the rows of another database do not share.
std::string identity_of(const PowerControlHistory& row) {
    return format("{} {}", row.id, row.created_at ? clock::to_iso(*row.created_at) : "");
}

// When this process first read the row, the newest of its node, on its monotonic clock.
Seconds first_read(const PowerControlHistory& newest) {
    return rows_read().read(std::to_string(newest.node_id), identity_of(newest)).since;
}

OffSeen seen_of(const PowerControlHistory& off, const Sighting& sighting) {
    const Seconds read_at = first_read(off);
    if (sighting.listed_at < read_at) {
        return {.read_at = read_at, .listed_so_since = sighting.listed_at};
    }
    const std::string listed = format("{} {}", identity_of(off), sighting.state);
    return {.read_at = read_at,
            .listed_so_since =
                listings().read(std::to_string(off.node_id), listed, sighting.listed_at).since};
}

std::string proof_of(OffFinding finding, const Sighting& sighting, const OffSeen& seen) {
    if (finding == OffFinding::back_after_down) {
        return _("it was seen down after it was switched off, and is up again");
    }
    const auto listed_up =
        std::chrono::duration_cast<std::chrono::seconds>(sighting.listed_at - seen.listed_so_since);
    return _("the compute service still lists it up, for {0} s now since it was switched off",
             listed_up.count());
}

std::vector<Node> nodes_with_an_active_off_row() {
    const auto rows = History::get_many({.filters = {col(&History::model::action).in(OFF_ACTIONS),
                                                     col(&History::model::active) == true}});
    return load_where_in(&Node::id, ids_in(rows, &History::model::node_id));
}

}  // namespace

// A listing asked for before the off tells nothing of its effect.
OffFinding judge_off(const PowerControlHistory& off, const Sighting& sighting, const OffSeen& seen,
                     Seconds listed_up_time) {
    if (sighting.listed_at < seen.read_at) {
        return OffFinding::stands;
    }
    if (sighting.state == NodeState::DOWN) {
        return off.seen_down ? OffFinding::stands : OffFinding::seen_down;
    }
    if (sighting.state != NodeState::UP) {
        return OffFinding::stands;
    }
    if (sighting.is_confirmed_up && off.seen_down) {
        return OffFinding::back_after_down;
    }
    return sighting.listed_at - seen.listed_so_since > listed_up_time
               ? OffFinding::listed_up_too_long
               : OffFinding::stands;
}

std::optional<PowerControlHistory> off_on_purpose(const Node& node) {
    const auto last = History::last_action(node);
    const bool is_off = last && last->action && std::ranges::count(OFF_ACTIONS, *last->action) > 0;
    return is_off && last->active ? last : std::nullopt;
}

std::optional<PowerControlHistory> off_holding_down_host(const Node& node) {
    auto off = off_on_purpose(node);
    if (!off) {
        return std::nullopt;
    }
    const PowerResult port = NodeManager::get_power_state(node);
    if (port == POWER_ON && off->unconfirmed) {
        History::deactivate_action(*off);
        logger.warning("{}",
                       _("Host \"{0}\" is down and its port reads on, and no device confirmed "
                         "its {1}: it is handled as a failure.",
                         node.name, off->action));
        return std::nullopt;
    }
    const std::string reading = !port              ? _("cannot be read")
                                : port == POWER_ON ? _("reads on")
                                                   : _("reads off");
    logger.info("{}", _("Host \"{0}\" is down and stays off on purpose: its port {1}.", node.name,
                        reading));
    return off;
}

void settle_off(const Node& node, const Sighting& sighting) {
    const auto off = off_on_purpose(node);
    if (!off) {
        return;
    }
    const OffSeen seen = seen_of(*off, sighting);
    const OffFinding finding = judge_off(*off, sighting, seen, CONF().HOST_OFF_LISTED_UP_TIME);
    if (finding == OffFinding::seen_down) {
        History::update_one(*off, {set(&PowerControlHistory::seen_down, true)});
    } else if (finding != OffFinding::stands) {
        History::deactivate_action(*off);
        logger.info("{}", _("Host \"{0}\" is no longer off on purpose: {1}.", node.name,
                            proof_of(finding, sighting, seen)));
    }
}

void settle_offs(const std::vector<kestro_client::Hypervisor>& hypervisors, Seconds listed_at) {
    std::map<std::string, const kestro_client::Hypervisor*> listed;
    for (const auto& hypervisor : hypervisors) {
        listed.emplace(hypervisor.hypervisor_hostname, &hypervisor);
    }
    const std::vector<Node> nodes = nodes_with_an_active_off_row();
    listings().forget_all_but([&](const std::string& node_id) {
        return std::ranges::any_of(
            nodes, [&](const Node& node) { return std::to_string(node.id) == node_id; });
    });
    for (const Node& node : nodes) {
        const auto hypervisor = listed.find(node.name.value_or(""));
        if (hypervisor != listed.end()) {
            settle_off(node, {.state = hypervisor->second->state, .listed_at = listed_at});
        }
    }
}

}  // namespace kestro_dravik::node
