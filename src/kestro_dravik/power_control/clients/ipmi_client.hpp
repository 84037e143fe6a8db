// A whole server, switched through its management controller; the coil is ignored.
//
// A command is attempted twice, each time in a session of its own, and then gives no value. A
// failed login ends it at once, with the errors of IpmiSession.
#pragma once

#include <string_view>

#include "kestro_dravik/power_control/clients/base.hpp"

namespace kestro_dravik::power_control {

class IpmiClient final : public BaseClient {
public:
    static constexpr std::string_view name = "ipmi";

    explicit IpmiClient(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

    // Each waits until the controller reports the new state.
    PowerResult power_on(const CoilAddress& coil) override;
    PowerResult power_off(const CoilAddress& coil) override;
    PowerResult reset(const CoilAddress& coil) override;  // Starts a server that is off.

    PowerResult get_coil_state(const CoilAddress& coil) override;

private:
    PowerResult do_action(PowerState action) const;

    Endpoint endpoint_;
};

}  // namespace kestro_dravik::power_control
