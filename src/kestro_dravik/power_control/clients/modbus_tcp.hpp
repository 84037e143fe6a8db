// One request and its response in Modbus TCP, on a connection of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kestro_dravik/power_control/clients/base.hpp"

namespace kestro_dravik::power_control {

// A function code and its data.
using ModbusPdu = std::vector<std::uint8_t>;

// No value unless a well-formed response to this very request comes in time. Throws
// PowerDeviceClientConnectionError, without a text, if the connection cannot be made.
std::optional<ModbusPdu> modbus_exchange(const Endpoint& endpoint, std::uint8_t unit,
                                         const ModbusPdu& request, Seconds timeout);

}  // namespace kestro_dravik::power_control
