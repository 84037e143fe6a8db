#pragma once

#include "kestro_dravik/power_control/clients/ssh_client.hpp"
#include "kestro_dravik/power_control/controls/base.hpp"

namespace kestro_dravik::power_control {

// A Linux host that can be told to halt or reboot, but not to start.
class SshDevice final : public SingleCoilDevice<SshClient> {
public:
    static constexpr std::string_view name = "SshDevice";

    using SingleCoilDevice::SingleCoilDevice;

    // Whether a login succeeds.
    bool is_available() override;
};

}  // namespace kestro_dravik::power_control
