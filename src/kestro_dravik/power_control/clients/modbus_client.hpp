// Relays that are the coils of a Modbus TCP device.
//
// A connection that cannot be made, and a read that is answered with no coils, are a
// PowerDeviceClientConnectionError. A read that is not answered gives no value.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "kestro_dravik/power_control/clients/base.hpp"
#include "kestro_dravik/power_control/clients/modbus_tcp.hpp"

namespace kestro_dravik::power_control {

// The device answered a write with anything but its echo.
class ModBusError : public PowerDeviceCommandRefused {
public:
    using PowerDeviceCommandRefused::PowerDeviceCommandRefused;
};

// What the responses of a device say. A response to a read that carries no coils is a
// PowerDeviceClientConnectionError, and one to a write that is no echo of it a ModBusError.
PowerState first_coil_state(const ModbusPdu& response);
PowerResult written_state(const ModbusPdu& response, const ModbusPdu& request);

class ModBusClient final : public RelayClient {
public:
    static constexpr std::string_view name = "modbus";

    // A read asks for `count` coils, and uses the first.
    ModBusClient(Endpoint endpoint, std::uint8_t unit, std::uint16_t count)
        : endpoint_(std::move(endpoint)), unit_(unit), count_(count) {}

    PowerResult power_on(const CoilAddress& coil) override;
    PowerResult power_off(const CoilAddress& coil) override;
    PowerResult get_coil_state(const CoilAddress& coil) override;

private:
    PowerResult write_coil(std::uint32_t address, PowerState action) const;
    PowerResult read_coil(std::uint32_t address) const;
    std::optional<ModbusPdu> execute(const ModbusPdu& request) const;

    Endpoint endpoint_;
    std::uint8_t unit_;
    std::uint16_t count_;
};

}  // namespace kestro_dravik::power_control
