// What can be done with a stored power control. Each call builds the device anew and blocks until
// it has answered or POWER_DEVICE_TIMEOUT has passed; any number of threads may call at once.
//
// A switching gives the state that the device reported, and no value if it was not available or
// did not tell. One that the device refused is a PowerDeviceRefused. A coil that the device lacks
// is a ValueError, and every other failure of a switching a PowerDeviceException that came before
// anything was sent.
#pragma once

#include <optional>

#include "kestro_dravik/db/models/power_control.hpp"
#include "kestro_dravik/power_control/coil.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"
#include "kestro_dravik/power_control/switching.hpp"

namespace kestro_dravik::power_control {

// The device that the control reaches: the address of its host, its port and its protocol, like
// "127.0.0.1:623 (ipmi)". Two records with one identity drive one device. A host that does not
// resolve stands for itself.
std::string device_identity(const PowerControl& control);

// Whether its device type and protocol are known and fit each other. It never throws.
bool is_valid(const PowerControl& control);

// The coils of its device type. The device is not asked.
const CoilAddressMap& coil_address_map(const PowerControl& control);

bool is_available(const PowerControl& control);

// Tells how far the command went, rather than throwing for it. The switchings of one port are
// carried out one after the other, in the order in which they were asked for.
Switching switch_coil(const PowerControl& control, PowerState action, CoilNumber coil);
// What the other switchings give and throw for it.
PowerResult reported(const Switching& switching);
// The same, but a switching that was sent and not confirmed is a PowerSentNotConfirmed: it may
// still be carried out.
PowerResult result_of(const Switching& switching, PowerState action);

PowerResult power_on(const PowerControl& control, CoilNumber coil);
PowerResult power_off(const PowerControl& control, CoilNumber coil);
PowerResult reset(const PowerControl& control, CoilNumber coil);
PowerResult get_coil_state(const PowerControl& control, CoilNumber coil);

std::optional<PowerResults> power_on_all_coils(const PowerControl& control);
std::optional<PowerResults> power_off_all_coils(const PowerControl& control);
PowerResults get_all_coils_states(const PowerControl& control);

}  // namespace kestro_dravik::power_control
