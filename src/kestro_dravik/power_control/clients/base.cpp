#include "kestro_dravik/power_control/clients/base.hpp"

#include "toolkit/url.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr Logger logger{"kestro_dravik.power_control.clients.base"};

}  // namespace

std::string checked_authority(const std::string& host, int port) {
    try {
        return toolkit::url::authority(host, port);
    } catch (const ValueError& error) {
        throw PowerDeviceClientConnectionError(error.what());
    }
}

PowerResult await_state(const std::function<PowerResult()>& read, PowerState wanted) {
    const Seconds poll{1};
    const clock::Deadline deadline(SWITCHING_LIMIT);
    while (true) {
        try {
            if (read() == wanted) {
                return wanted;
            }
        } catch (const PowerDeviceClientException& error) {
            logger.debug("The power state cannot be read: {0}", error);
        }
        if (deadline.has_passed()) {
            logger.warning("The power state did not become {0} within {1} s", wanted,
                           SWITCHING_LIMIT.count());
            return std::nullopt;
        }
        clock::sleep_for(poll);
    }
}

PowerResult RelayClient::reset(const CoilAddress& coil) {
    // The relay may have opened though its answer was lost, so it is closed again in any case.
    const bool was_cut = power_off(coil) == POWER_OFF;
    clock::sleep_uninterrupted(RESET_TIMEOUT);
    const PowerResult state = second_half_of_reset([&] { return power_on(coil); });
    return was_cut ? state : std::nullopt;
}

PowerResult second_half_of_reset(const std::function<PowerResult()>& switch_on) {
    try {
        return switch_on();
    } catch (const PowerDeviceClientException& error) {
        throw PowerDeviceClientException(
            format("The off of the reset was sent, and its on failed: {}", error.what()));
    }
}

}  // namespace kestro_dravik::power_control
