#include "kestro_dravik/power_control/clients/modbus_client.hpp"

#include <algorithm>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr Logger logger{"kestro_dravik.power_control.clients.modbus_client"};

constexpr std::uint8_t read_coils = 0x01;
constexpr std::uint8_t write_single_coil = 0x05;
constexpr Signals<std::uint32_t> SIGNALS{.on = 0xFF00, .off = 0x0000};

ModbusPdu request_of(std::uint8_t function, std::uint32_t address, std::uint32_t operand) {
    const auto byte = [](std::uint32_t value) { return static_cast<std::uint8_t>(value); };
    return {function, byte(address >> 8U), byte(address), byte(operand >> 8U), byte(operand)};
}

bool carries_coils(const ModbusPdu& response) {
    return response.size() > 2 && response[0] == read_coils && response[1] == response.size() - 2;
}

// The same function on the same address, whatever the value.
bool is_echo(const ModbusPdu& response, const ModbusPdu& request) {
    return response.size() == request.size() &&
           std::equal(request.begin(), request.begin() + 3, response.begin());
}

[[noreturn]] void refuse_write() {
    const std::string message = _("Error while writing value.");
    logger.error("{}", message);
    throw ModBusError(message);
}

}  // namespace

PowerState first_coil_state(const ModbusPdu& response) {
    if (!carries_coils(response)) {
        throw PowerDeviceClientConnectionError("The Modbus response carries no coils");
    }
    return (response[2] & 1U) != 0 ? POWER_ON : POWER_OFF;
}

PowerResult written_state(const ModbusPdu& response, const ModbusPdu& request) {
    if (!is_echo(response, request)) {
        refuse_write();
    }
    return SIGNALS.to_state(response[3] * 256U + response[4]);
}

PowerResult ModBusClient::power_on(const CoilAddress& coil) {
    return write_coil(coil.front(), POWER_ON);
}

PowerResult ModBusClient::power_off(const CoilAddress& coil) {
    return write_coil(coil.front(), POWER_OFF);
}

PowerResult ModBusClient::get_coil_state(const CoilAddress& coil) {
    return read_coil(coil.front());
}

PowerResult ModBusClient::read_coil(std::uint32_t address) const {
    const auto response = execute(request_of(read_coils, address, count_));
    return response ? PowerResult(first_coil_state(*response)) : std::nullopt;
}

// A write that is not answered may still have been carried out. Its echo tells only that it
// arrived: the coil is read back.
PowerResult ModBusClient::write_coil(std::uint32_t address, PowerState action) const {
    const ModbusPdu request = request_of(write_single_coil, address, SIGNALS.of(action));
    std::optional<ModbusPdu> response;
    try {
        response = execute(request);
    } catch (const PowerDeviceClientConnectionError&) {
        throw PowerDeviceCommandNotSent(format("No connection to {}", endpoint_.host));
    }
    if (!response) {
        logger.warning("{}", _("The write of coil #{0} was not answered.", address));
        return std::nullopt;
    }
    if (written_state(*response, request) != action) {
        return std::nullopt;
    }
    logger.debug("{}", _("Wrote coil #{0} value {1}.", address, action == POWER_ON));
    return read_coil(address);
}

std::optional<ModbusPdu> ModBusClient::execute(const ModbusPdu& request) const {
    return modbus_exchange(endpoint_, unit_, request, CONF().POWER_DEVICE_TIMEOUT);
}

}  // namespace kestro_dravik::power_control
