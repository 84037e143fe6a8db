// The resource-balancing trigger: at an interval, it asks for an audit of each aggregate, which is
// not applied.
#pragma once

namespace kestro_dravik::workers::drs_trigger {

// Logs failures and goes on, until KeyboardInterrupt.
void start_worker();

}  // namespace kestro_dravik::workers::drs_trigger
