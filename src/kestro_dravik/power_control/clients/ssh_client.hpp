// A Linux host that is told over SSH to halt or reboot at once, and whose state is whether it
// answers a ping; the coil is ignored.
//
// A command that fails on the host is a PowerDeviceCommandRefused, and one that cannot log in to it
// a PowerDeviceCommandNotSent.
#pragma once

#include <string_view>

#include "kestro_dravik/power_control/clients/base.hpp"
#include "kestro_dravik/power_control/clients/ssh_session.hpp"

namespace kestro_dravik::power_control {

class SshClient final : public BaseClient {
public:
    static constexpr std::string_view name = "ssh";

    explicit SshClient(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

    PowerResult power_on(const CoilAddress& coil) override;   // Impossible: gives no value.
    PowerResult power_off(const CoilAddress& coil) override;  // POWER_ON if the host still answers.
    PowerResult reset(const CoilAddress& coil) override;
    PowerResult get_coil_state(const CoilAddress& coil) override;

    // Logs in and out again.
    void check_login() const;

private:
    void run(const std::string& command) const;
    SshSession log_in() const;

    Endpoint endpoint_;
};

}  // namespace kestro_dravik::power_control
