#include "kestro_dravik/workers/nodes_tracker/handling.hpp"

#include <ranges>

#include "kestro_dravik/workers/nodes_tracker/mutex.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

const std::vector<FailureStep>& unfinished_steps() {
    static const std::vector<FailureStep> steps{
        FailureStep::begun,           FailureStep::reset,
        FailureStep::reserve_started, FailureStep::evacuation_queued,
        FailureStep::off_on_purpose,  FailureStep::seen_up};
    return steps;
}

std::vector<FailureHandling> unfinished_of(const Filters<FailureHandling>& filters) {
    Filters<FailureHandling> all = filters;
    all.add(col(&FailureHandling::step).in(unfinished_steps()));
    return FailureHandlingManager::get_many(
        {.filters = all, .order_by = col(&FailureHandling::id).asc()});
}

}  // namespace

std::optional<FailureHandling> unfinished_handling(const Node& node) {
    auto handlings = unfinished_of({col(&FailureHandling::node_id) == node.id});
    if (handlings.empty()) {
        return std::nullopt;
    }
    return std::move(handlings.back());
}

std::map<Id, FailureHandling> unfinished_handlings() {
    std::map<Id, FailureHandling> newest;
    for (FailureHandling& handling : unfinished_of({})) {
        newest.insert_or_assign(handling.node_id, std::move(handling));
    }
    return newest;
}

FailureHandling open_handling(const Node& node, const std::string& tracker) {
    auto earlier = unfinished_handling(node);
    if (earlier && earlier->is_open()) {
        return std::move(*earlier);
    }
    if (earlier && earlier->step < FailureStep::seen_up) {
        throw HandledAlready(format("its failure was handled by tracker {}, to the step \"{}\"",
                                    earlier->began_by, earlier->step));
    }
    for (FailureHandling& each : unfinished_of({col(&FailureHandling::node_id) == node.id})) {
        store_step(each, FailureStep::superseded);
    }
    return FailureHandlingManager::create({.node_id = node.id, .began_by = tracker});
}

void store_step(FailureHandling& handling, FailureStep step) {
    handling.step = step;
    handling = FailureHandlingManager::save(handling);
}

void store_return(const FailureHandling& handling) {
    FailureHandlingManager::update_one(handling, {[](FailureHandling& now) {
                                           if (!now.is_open() && now.step < FailureStep::seen_up) {
                                               now.step = FailureStep::seen_up;
                                           }
                                       }});
}

std::string evacuation_id(const FailureHandling& handling) {
    return format("failure-handling-{}-evacuation", handling.id);
}

std::vector<std::string> stopped_servers(const FailureHandling& handling) {
    std::vector<std::string> ids;
    for (const auto line : std::views::split(handling.stopped_servers.value_or(""), '\n')) {
        if (!line.empty()) {
            ids.emplace_back(line.begin(), line.end());
        }
    }
    return ids;
}

void set_stopped_servers(FailureHandling& handling, const std::vector<std::string>& ids) {
    handling.stopped_servers = text::join(ids, "\n");
}

}  // namespace kestro_dravik::nodes_tracker
