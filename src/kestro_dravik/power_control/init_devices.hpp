// The console dialog in which an operator adds, edits and deletes power controls. A control that
// is refused or cannot be tested is reported, and the dialog goes on. Every other error passes.
#pragma once

#include <vector>

#include "kestro_dravik/db/models/power_control.hpp"

namespace kestro_dravik::power_control {

// Gives the controls that are available at the end.
std::vector<PowerControl> init_power_devices();

}  // namespace kestro_dravik::power_control
