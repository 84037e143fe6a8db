// What can be done with a stored power control. Each call builds the device anew and blocks until
// it has answered or POWER_DEVICE_TIMEOUT has passed; any number of threads may call at once.
//
// A result without a value means that the device did not act, or did not tell. A coil that the
// device lacks is a ValueError, and every other failure a PowerDeviceException.
#pragma once

#include <optional>

#include "kestro_dravik/db/models/power_control.hpp"
#include "kestro_dravik/power_control/coil.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"

namespace kestro_dravik::power_control {

// Whether its device type and protocol are known and fit each other. It never throws.
bool is_valid(const PowerControl& control);

// The coils of its device type. The device is not asked.
const CoilAddressMap& coil_address_map(const PowerControl& control);

bool is_available(const PowerControl& control);

PowerResult power_on(const PowerControl& control, CoilNumber coil);
PowerResult power_off(const PowerControl& control, CoilNumber coil);
PowerResult reset(const PowerControl& control, CoilNumber coil);
PowerResult get_coil_state(const PowerControl& control, CoilNumber coil);

std::optional<PowerResults> power_on_all_coils(const PowerControl& control);
std::optional<PowerResults> power_off_all_coils(const PowerControl& control);
PowerResults get_all_coils_states(const PowerControl& control);

}  // namespace kestro_dravik::power_control
