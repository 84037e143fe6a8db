#pragma once

#include "kestro_dravik/power_control/clients/intel_amt_client.hpp"
#include "kestro_dravik/power_control/controls/base.hpp"

namespace kestro_dravik::power_control {

// A machine with an Intel AMT engine.
class IntelAMT final : public SingleCoilDevice<IntelAMTClient> {
public:
    static constexpr std::string_view name = "IntelAMT";

    using SingleCoilDevice::SingleCoilDevice;
};

}  // namespace kestro_dravik::power_control
