#pragma once

namespace kestro_dravik::nodes_tracker {

// Catches up on the hosts that were switched off on purpose and came back while no tracker ran, so
// that their next failure is handled. Throws unless database, identity and compute all answer.
void initialize_dravik();

}  // namespace kestro_dravik::nodes_tracker
