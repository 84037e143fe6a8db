// The responses of a Modbus TCP device, read as the relay client reads them. The input is the unit
// that was asked, then the bytes of the connection.

#include <algorithm>

#include "fuzz/fuzzing.hpp"
#include "kestro_dravik/power_control/clients/modbus_client.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"

namespace {

namespace power_control = kestro_dravik::power_control;

// Switches the second coil on.
const power_control::ModbusPdu write_request{0x05, 0x00, 0x01, 0xFF, 0x00};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::Settings settings;
    if (size == 0) {
        return 0;
    }
    std::span<const std::uint8_t> connection(data + 1, size - 1);
    const auto response = power_control::read_modbus_response(data[0], [&](auto space) {
        if (space.size() > connection.size()) {
            return false;
        }
        std::ranges::copy(connection.first(space.size()), space.begin());
        connection = connection.subspan(space.size());
        return true;
    });
    if (!response) {
        return 0;
    }
    try {
        power_control::first_coil_state(*response);
    } catch (const power_control::PowerDeviceClientConnectionError&) {
    }
    try {
        power_control::written_state(*response, write_request);
    } catch (const power_control::ModBusError&) {
    }
    return 0;
}
