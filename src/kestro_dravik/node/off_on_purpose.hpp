// Whether a node is off on purpose: switched off through this system, by any road, and not yet
// shown to run again. The newest row of its power history says so, so that it outlasts a restart
// of every service, and a power-on or a reset through this system ends it by being newer. Nothing
// resets, starts or evacuates such a node on the tracker's account.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/db/models/node.hpp"

namespace kestro_dravik::node {

// A host as the compute service listed it, at a moment of clock::uptime().
struct Sighting {
    std::string_view state;  // NodeState::UP or NodeState::DOWN
    Seconds listed_at;
    bool is_confirmed_up = false;  // The tracker has counted it up as often as it asks.
};

// What this process has seen of an off, on its own monotonic clock: the off's stored time comes
// from another clock, and is never compared with it.
struct OffSeen {
    Seconds read_at;          // The first read of its row. A listing asked for before may be older.
    Seconds listed_so_since;  // The first listing after that read that showed the host so.
};

enum class OffFinding {
    stands,              // Nothing shows that the host runs.
    seen_down,           // It stands, and the host has now been seen down after the off.
    back_after_down,     // It ends: the host was seen down after the off, and is up again.
    listed_up_too_long,  // It ends: a switched-off host is not listed up for so long.
};

// Decides on what one sighting shows, and changes nothing.
OffFinding judge_off(const PowerControlHistory& off, const Sighting& sighting, const OffSeen& seen,
                     Seconds listed_up_time);

// The row that keeps the node off on purpose, if it is.
std::optional<PowerControlHistory> off_on_purpose(const Node& node);

// The same for a host that is listed down, read against its port now: an off that no device
// confirmed ends if the port reads on, and the host is a failure. A port that reads off, or that
// cannot be read, leaves the off standing. One line says which.
std::optional<PowerControlHistory> off_holding_down_host(const Node& node);

// Stores what the sighting shows. An off that ends gets one INFO line with the host and the proof.
void settle_off(const Node& node, const Sighting& sighting);
// The same for each node that is off on purpose and whose hypervisor is listed.
void settle_offs(const std::vector<kestro_client::Hypervisor>& hypervisors, Seconds listed_at);

}  // namespace kestro_dravik::node
