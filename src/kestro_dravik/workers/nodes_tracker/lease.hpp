// The lease by which one tracker at a time acts. It is a row of the database that runs out on the
// database's clock, so that the trackers' own clocks need not agree: a tracker that is frozen or
// cut off loses it once it has not renewed it for its life, and another takes over. One that comes
// back finds it lost before its next step.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::nodes_tracker {

// Another tracker has the lease now, so this one must not act.
class LeaseLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TrackerLease {
public:
    TrackerLease();

    // Longer than the longest wait between two renewals, which are made at each pass and before
    // each step that acts: the wait after a reset, for the reserve node, or for the status files.
    static Seconds life();

    // Takes the lease if it is free or has run out, and renews it if it is this tracker's. False
    // if another tracker holds it.
    bool renew() const;

    // Before each step that acts. Nobody can take the lease over before it runs out, so while the
    // database is away it stands for half its life after the last renewal that was sent.
    void confirm() const;

    // At a stop, so that another tracker takes over at once.
    void release() const;

    const std::string& holder() const { return holder_; }

private:
    std::string holder_;                         // The host, the process and a random part.
    mutable std::optional<Seconds> renewed_at_;  // On the uptime clock, as it was sent.
};

// The process's own, which the handlers confirm.
const TrackerLease& tracker_lease();

}  // namespace kestro_dravik::nodes_tracker
