#include "kestro_dravik/power_control/clients/base.hpp"

#include "toolkit/url.hpp"

namespace kestro_dravik::power_control {

std::string checked_authority(const std::string& host, int port) {
    try {
        return toolkit::url::authority(host, port);
    } catch (const ValueError& error) {
        throw PowerDeviceClientConnectionError(error.what());
    }
}

PowerResult RelayClient::reset(const CoilAddress& coil) {
    // The relay may have opened though its answer was lost, so it is closed again in any case.
    const bool was_cut = power_off(coil) == POWER_OFF;
    clock::sleep_uninterrupted(RESET_TIMEOUT);
    const PowerResult state = power_on(coil);
    return was_cut ? state : std::nullopt;
}

}  // namespace kestro_dravik::power_control
