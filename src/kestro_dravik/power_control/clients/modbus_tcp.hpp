// One request and its response in Modbus TCP, on a connection of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kestro_dravik/power_control/clients/base.hpp"

namespace kestro_dravik::power_control {

// A function code and its data.
using ModbusPdu = std::vector<std::uint8_t>;

// Fills the whole of `space` from the connection, or says that it could not.
using ModbusReceive = std::function<bool(std::span<std::uint8_t> space)>;

// The PDU of the response of `unit` to the connection's first request, as `receive` gives it. No
// value unless it is well formed.
std::optional<ModbusPdu> read_modbus_response(std::uint8_t unit, const ModbusReceive& receive);

// No value unless a well-formed response to this very request comes in time. Throws
// PowerDeviceClientConnectionError, without a text, if the connection cannot be made.
std::optional<ModbusPdu> modbus_exchange(const Endpoint& endpoint, std::uint8_t unit,
                                         const ModbusPdu& request, Seconds timeout);

}  // namespace kestro_dravik::power_control
