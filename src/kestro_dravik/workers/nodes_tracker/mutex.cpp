#include "kestro_dravik/workers/nodes_tracker/mutex.hpp"

#include <algorithm>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/node/constants.hpp"
#include "kestro_dravik/power_control/operations.hpp"
#include "kestro_dravik/workers/nodes_tracker/lease.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using node::NodeState;

constexpr Logger logger{"kestro_dravik.workers.nodes_tracker.mutex"};

}  // namespace

void MutexObject::add(const std::string& hostname, PendingChange change) {
    if (const auto older = by_hostname_.find(hostname); older != by_hostname_.end()) {
        queue_.erase(older->second);
    }
    by_hostname_[hostname] =
        queue_.insert(queue_.end(), {.hostname = hostname, .change = std::move(change)});
}

void MutexObject::step() {
    for (Entry& entry : queue_) {
        entry.attempts_left = std::max(entry.attempts_left - 1, 0);
    }
    for (const auto entry : confirmed(NodeState::UP)) {
        handle(entry);
    }
    for (const auto entry : confirmed(NodeState::DOWN)) {
        if (handle(entry)) {
            return;
        }
    }
}

std::vector<MutexObject::Queue::iterator> MutexObject::confirmed(std::string_view state) {
    std::vector<Queue::iterator> entries;
    for (auto entry = queue_.begin(); entry != queue_.end(); ++entry) {
        if (entry->attempts_left == 0 && entry->change.state == state) {
            entries.push_back(entry);
        }
    }
    return entries;
}

// False if the change is held back, and so has taken no time.
bool MutexObject::handle(Queue::iterator entry) {
    const std::string& hostname = entry->hostname;
    const PendingChange& change = entry->change;
    try {
        if (change.handler.is_held_back(hostname)) {
            return false;
        }
        change.handler.begin(hostname);
        if (!change.handler.has_acted(hostname)) {
            change.handler.check_all();
            change.handler.check(hostname, change);
        }
        {
            // A command may wait long for its port's turn, and is sent only if the lease is
            // still held then.
            const power_control::SendingCondition while_held([] { tracker_lease().confirm(); });
            change.handler.action(hostname);
        }
        by_hostname_.erase(hostname);
        queue_.erase(entry);
    } catch (const HandledAlready& handled) {
        logger.info("{}", _("Hypervisor \"{0}\" is {1}, and is left alone: {2}", hostname,
                            change.state, handled));
        by_hostname_.erase(hostname);
        queue_.erase(entry);
    } catch (const LeaseLost& lost) {
        logger.warning("{}", _("Hypervisor \"{0}\" is {1}: its handling is left, at its stored "
                               "step, to the tracker that holds the lease: {2}",
                               hostname, change.state, lost));
        arm_again(entry);
    } catch (const HandlerCheckError& veto) {
        logger.warning("{}", _("Hypervisor \"{0}\" is {1}, but is left alone for now: {2}",
                               hostname, change.state, veto));
        arm_again(entry);
    } catch (const std::exception& error) {
        logger.exception(
            error, "{}",
            _("Hypervisor \"{0}\" is {1}. Handling it failed and will be repeated: {2}", hostname,
              change.state, error));
        arm_again(entry);
    }
    return true;
}

// At the end of the queue, so that a host that is vetoed every time keeps no other waiting.
void MutexObject::arm_again(Queue::iterator entry) {
    entry->attempts_left = entry->change.attempts;
    entry->change.seen_at = clock::uptime();
    queue_.splice(queue_.end(), queue_, entry);
}

}  // namespace kestro_dravik::nodes_tracker
