#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "kestro_dravik/db/models/base.hpp"
#include "toolkit/named_enum.hpp"

namespace kestro_dravik {

// The steps of a failure's handling, in their order. The first three leave it open; the others
// close it for the failure, and the next three await the host's return, which reboots the servers
// that the reset stopped.
enum class FailureStep {
    begun,
    reset,            // Sent, or not certainly refused.
    reserve_started,  // Asked for, whatever came of it.
    evacuation_queued,
    off_on_purpose,  // An operator's off took the host over.
    seen_up,         // Listed up by the tracker that holds the lease.
    host_back,       // Its return handled.
    superseded,      // A newer failure of the host has begun.
};

constexpr std::array<std::string_view, 8> names_of(FailureStep /*any*/) {
    return {"begun",          "reset",   "reserve_started", "evacuation_queued",
            "off_on_purpose", "seen_up", "host_back",       "superseded"};
}

// What has been done about one failure of a node, so that no step is taken twice, whichever
// tracker takes it.
struct FailureHandling : BaseTimestampModel<FailureHandling> {
    Id node_id = 0;
    std::string began_by;  // The tracker that held the lease.
    FailureStep step = FailureStep::begun;
    std::optional<clock::Time> reset_at;
    std::optional<std::string> stopped_servers;  // Ran on the host until the reset; one a line.
    std::optional<clock::Time> reserve_started_at;
    std::optional<std::string> reserve_node;  // The name of the one started, if any.

    bool is_open() const { return step < FailureStep::evacuation_queued; }

    static constexpr bool is_dated_by_database = true;  // Trackers on other hosts read its age.
    static const sql::Table<FailureHandling>& table();
};

}  // namespace kestro_dravik
