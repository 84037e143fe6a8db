// The lease by which one tracker at a time acts. It is a row of the database that runs out on the
// database's clock, so that the trackers' own clocks need not agree. A LeaseKeeper renews it while
// its holder lives, whatever the holder waits on; a tracker that is frozen, dies or is cut off
// loses it once it has not been renewed for its life, and another takes over. The holder acts
// only while a renewal is recent enough that the lease outlasts the longest call that it makes.
#pragma once

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::nodes_tracker {

// Another tracker has the lease now, or may have it, so this one must not act.
class LeaseLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TrackerLease {
public:
    TrackerLease();

    // The longest that a single call of the handling may block: an answer of the compute service.
    static constexpr Seconds longest_call{90};

    // A few passes, in each of which a renewal is made, and the longest call.
    static Seconds life();

    // Takes the lease if it is free or has run out, and renews it if it is this tracker's. False
    // if another tracker holds it.
    bool renew() const;

    // Before each step that acts. While the database is away, the lease stands for as long as a
    // call begun now would end before it can have run out.
    void confirm() const;

    // At a stop, so that another tracker takes over at once.
    void release() const;

    // Whether the last renewal of this tracker's took or kept the lease.
    bool is_held() const;

    const std::string& holder() const { return holder_; }

    // The tracker that holds the lease now, as the database says.
    std::string current_holder() const;

private:
    bool is_fresh() const;

    std::string holder_;  // The host, the process and a random part.
    mutable std::mutex mutex_;
    mutable std::optional<Seconds> renewed_at_;  // On the uptime clock, as it was sent.
};

// The process's own, which the handlers confirm.
const TrackerLease& tracker_lease();

// Renews a lease that its tracker holds at each pass's time, on a thread of its own, until it is
// destroyed. It takes no lease: that is left to the passes.
class LeaseKeeper {
public:
    explicit LeaseKeeper(const TrackerLease& lease);

private:
    std::jthread thread_;
};

}  // namespace kestro_dravik::nodes_tracker
