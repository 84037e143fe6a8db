// What is done when a hypervisor has gone down or come up. The handlers block their caller for
// minutes. What they throw leaves the change unhandled, to be repeated from the stored handling.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "kestro_dravik/workers/nodes_tracker/mutex.hpp"

namespace kestro_dravik::nodes_tracker {

// For each of NodeState::STATES.
const std::map<std::string_view, StateHandler>& STATE_HANDLERS();

// Unless the node was switched off on purpose: resets it, and reboots its servers if that brings
// it back; else starts a reserve node and queues the evacuation. Each step is stored, and a repeat,
// by this tracker or another, goes on from the last one.
void on_node_down_handler(const std::string& hostname);

// Ends the node's being switched off on purpose, and reboots the servers that the reset of its
// failure stopped and that are still on it, whether or not their evacuation was queued.
void on_node_up_handler(const std::string& hostname);

}  // namespace kestro_dravik::nodes_tracker
