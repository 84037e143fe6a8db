#include "kestro_dravik/node/off_on_purpose.hpp"

#include <algorithm>
#include <map>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/models/relations.hpp"
#include "kestro_dravik/node/manager.hpp"

namespace kestro_dravik::node {
namespace {

using History = PowerControlHistoryManager;

constexpr Logger logger{"kestro_dravik.node.off_on_purpose"};

std::string proof_of(OffFinding finding, const PowerControlHistory& off, const Sighting& sighting) {
    if (finding == OffFinding::back_after_down) {
        return _("it was seen down after it was switched off, and is up again");
    }
    const auto listed_up = std::chrono::duration_cast<std::chrono::seconds>(
        sighting.listed_at - off.created_at.value_or(sighting.listed_at));
    return _("the compute service still lists it up {0} s after it was switched off",
             listed_up.count());
}

std::vector<Node> nodes_with_an_active_off_row() {
    const auto rows = History::get_many({.filters = {col(&History::model::action).in(OFF_ACTIONS),
                                                     col(&History::model::active) == true}});
    return load_where_in(&Node::id, ids_in(rows, &History::model::node_id));
}

}  // namespace

// A listing asked for before the off tells nothing of its effect.
OffFinding judge_off(const PowerControlHistory& off, const Sighting& sighting,
                     Seconds listed_up_time) {
    if (!off.created_at || sighting.listed_at <= *off.created_at) {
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
    return sighting.listed_at - *off.created_at > listed_up_time ? OffFinding::listed_up_too_long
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
    const OffFinding finding = judge_off(*off, sighting, CONF().HOST_OFF_LISTED_UP_TIME);
    if (finding == OffFinding::seen_down) {
        History::update_one(*off, {set(&PowerControlHistory::seen_down, true)});
    } else if (finding != OffFinding::stands) {
        History::deactivate_action(*off);
        logger.info("{}", _("Host \"{0}\" is no longer off on purpose: {1}.", node.name,
                            proof_of(finding, *off, sighting)));
    }
}

void settle_offs(const std::vector<kestro_client::Hypervisor>& hypervisors, clock::Time listed_at) {
    std::map<std::string, const kestro_client::Hypervisor*> listed;
    for (const auto& hypervisor : hypervisors) {
        listed.emplace(hypervisor.hypervisor_hostname, &hypervisor);
    }
    for (const Node& node : nodes_with_an_active_off_row()) {
        const auto hypervisor = listed.find(node.name.value_or(""));
        if (hypervisor != listed.end()) {
            settle_off(node, {.state = hypervisor->second->state, .listed_at = listed_at});
        }
    }
}

}  // namespace kestro_dravik::node
