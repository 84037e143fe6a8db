#pragma once

namespace kestro_dravik::nodes_tracker {

// The tracker's first look at the hosts that are off on purpose: those that it finds down have been
// seen down, and those that have come back while no tracker ran have their next failure handled.
// Throws unless database, identity and compute all answer.
void initialize_dravik();

}  // namespace kestro_dravik::nodes_tracker
