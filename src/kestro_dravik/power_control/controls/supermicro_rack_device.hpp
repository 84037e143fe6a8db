#pragma once

#include "kestro_dravik/power_control/clients/ipmi_client.hpp"
#include "kestro_dravik/power_control/controls/base.hpp"

namespace kestro_dravik::power_control {

// A rack server with a management controller.
class SupermicroRackDevice final : public SingleCoilDevice<IpmiClient> {
public:
    static constexpr std::string_view name = "SupermicroRackDevice";

    using SingleCoilDevice::SingleCoilDevice;
};

}  // namespace kestro_dravik::power_control
