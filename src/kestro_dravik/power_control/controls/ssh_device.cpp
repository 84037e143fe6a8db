#include "kestro_dravik/power_control/controls/ssh_device.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr Logger logger{"kestro_dravik.power_control.controls.ssh_device"};

}  // namespace

bool SshDevice::is_available() {
    try {
        client().check_login();
        return true;
    } catch (const PowerDeviceClientException& error) {
        logger.debug("The SSH login failed: {}", error);
        return false;
    }
}

}  // namespace kestro_dravik::power_control
