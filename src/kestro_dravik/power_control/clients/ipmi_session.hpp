// A login to a server's management controller (BMC), over IPMI 2.0 on the LAN.
#pragma once

#include <memory>
#include <stdexcept>

#include "kestro_dravik/power_control/clients/base.hpp"

struct ipmi_ctx;

namespace kestro_dravik::power_control {

// A command got no answer, or one with a completion code other than zero.
class IpmiError : public std::runtime_error {
public:
    explicit IpmiError(const std::string& message, bool is_refusal = false)
        : std::runtime_error(message), is_refusal_(is_refusal) {}

    // The controller answered that it did not take the command.
    bool is_refusal() const { return is_refusal_; }

private:
    bool is_refusal_;
};

// It logs out when it goes: a controller has only a few sessions to give.
class IpmiSession {
public:
    // Throws PowerDeviceAuthenticateError or PowerDeviceClientConnectionError.
    IpmiSession(const Endpoint& endpoint, Seconds timeout);

    // Both throw IpmiError. The controller acts on `action` some time after it has answered.
    PowerState get_power();
    void set_power(PowerState action);

private:
    [[noreturn]] void fail() const;

    std::unique_ptr<ipmi_ctx, void (*)(ipmi_ctx*)> context_;
};

}  // namespace kestro_dravik::power_control
