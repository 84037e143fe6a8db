// The changes of state that have been seen and not yet handled. A change stays in the table until
// its handler has run to its end or a newer change of the host replaces it. What the handling of a
// failure has done is stored, not kept here, so that any tracker may carry it on.
#pragma once

#include <functional>
#include <list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::nodes_tracker {

// A check's veto. Its text says why the action must not run now.
class HandlerCheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The change has been handled already, by this tracker or another: it is dropped. Its text says
// how.
class HandledAlready : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PendingChange;

struct StateHandler {
    std::function<void(const std::string& hostname)> action;
    std::function<void(const std::string& hostname, const PendingChange&)> check =
        [](const auto&...) {};
    std::function<void()> check_all = [] {};

    // Runs when the change is seen, before it is counted.
    std::function<void(const std::string& hostname)> on_seen = [](const auto&) {};

    // Unlike a veto, this costs the change nothing: it is asked again at the next step.
    std::function<bool(const std::string& hostname)> is_held_back = [](const auto&) {
        return false;
    };

    // Runs once the change is confirmed and not held back, before the checks, at every attempt.
    // May throw HandledAlready.
    std::function<void(const std::string& hostname)> begin = [](const auto&) {};

    // Then the checks have passed once, and what was done, the reserve node started among it, is
    // no reason to stop halfway.
    std::function<bool(const std::string& hostname)> has_acted = [](const auto&) { return false; };
};

struct PendingChange {
    std::string_view state;  // One of NodeState::STATES.
    StateHandler handler;
    int attempts = 1;  // The steps that it takes to confirm the change.
    Seconds seen_at;   // When it was seen, or armed again, by clock::uptime().
};

class MutexObject {
public:
    void add(const std::string& hostname, PendingChange change);

    bool is_pending(const std::string& hostname) const { return by_hostname_.contains(hostname); }

    // Counts every change down and handles those that are confirmed: each "up", then at most one
    // "down", because that takes minutes, after which all that is known of other hosts is stale.
    // A veto or an error is logged and arms its change again.
    void step();

private:
    struct Entry {
        std::string hostname;
        PendingChange change;
        int attempts_left = change.attempts;
    };
    using Queue = std::list<Entry>;

    std::vector<Queue::iterator> confirmed(std::string_view state);
    bool handle(Queue::iterator entry);
    void arm_again(Queue::iterator entry);

    Queue queue_;  // The longest waiting first.
    std::unordered_map<std::string, Queue::iterator> by_hostname_;
};

}  // namespace kestro_dravik::nodes_tracker
