// Watching for the hypervisor that stops answering. Errors are those of toolkit/ping.hpp.
#pragma once

#include <optional>
#include <vector>

#include "kestro_dravik/node_initialization/hypervisor.hpp"

namespace kestro_dravik::node_initialization {

// Announces the check. A hypervisor without an address always counts as available.
bool is_available(const Hypervisor& kso_hypervisor);

// The one that goes down, or null if all go on answering for some time. Throws
// MultiHypervisorsFoundError if several go down together.
std::optional<Hypervisor> monitor_power_off_hypervisor(const std::vector<Hypervisor>& candidates);

}  // namespace kestro_dravik::node_initialization
