// A whole machine, switched through its Intel AMT engine; the coil is ignored. A change that the
// engine turns down is a PowerDeviceCommandRefused, and one that it accepts is confirmed only by
// its power state. The other errors are those of amt_engine.
#pragma once

#include <string_view>

#include "kestro_dravik/power_control/clients/base.hpp"

namespace kestro_dravik::power_control {

class IntelAMTClient final : public BaseClient {
public:
    static constexpr std::string_view name = "intel_amt";

    explicit IntelAMTClient(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

    PowerResult power_on(const CoilAddress& coil) override;
    PowerResult power_off(const CoilAddress& coil) override;
    PowerResult reset(const CoilAddress& coil) override;  // Starts a machine that is off.
    PowerResult get_coil_state(const CoilAddress& coil) override;

private:
    PowerResult request(std::string_view signal, PowerState outcome) const;
    PowerState read_state() const;

    Endpoint endpoint_;
};

}  // namespace kestro_dravik::power_control
