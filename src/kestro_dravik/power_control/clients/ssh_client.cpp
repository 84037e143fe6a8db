#include "kestro_dravik/power_control/clients/ssh_client.hpp"

#include "kestro_dravik/power_control/clients/ssh_session.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/ping.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr const char* power_off_command = "/bin/echo o > /proc/sysrq-trigger";
constexpr const char* reset_command = "/bin/echo b > /proc/sysrq-trigger";
constexpr Seconds command_wait{1};

}  // namespace

PowerResult SshClient::power_on(const CoilAddress& /*coil*/) {
    throw PowerDeviceCommandNotSent("A host cannot be switched on over SSH");
}

PowerResult SshClient::power_off(const CoilAddress& coil) {
    run(power_off_command);
    return get_coil_state(coil);
}

PowerResult SshClient::reset(const CoilAddress& /*coil*/) {
    run(reset_command);
    return POWER_ON;
}

PowerResult SshClient::get_coil_state(const CoilAddress& /*coil*/) {
    return toolkit::ping::answers(endpoint_.host, 1, CONF().POWER_DEVICE_TIMEOUT) ? POWER_ON
                                                                                  : POWER_OFF;
}

void SshClient::check_login() const {
    const SshSession session(endpoint_, CONF().POWER_DEVICE_TIMEOUT);
}

// A host that obeys is gone before it can say so: silence is success. A host that ends the command
// with a status has not obeyed if it says anything or the status is not 0. Without a status, what
// it said came before it was gone, or not: the command may have been carried out.
void SshClient::run(const std::string& command) const {
    const auto outcome = log_in().execute(command, command_wait);
    const std::string said(text::trim(outcome.error_output));
    if (outcome.exit_status && (*outcome.exit_status != 0 || !said.empty())) {
        throw PowerDeviceCommandRefused(
            said.empty() ? format("The command ended with status {}", *outcome.exit_status) : said);
    }
    if (!said.empty()) {
        throw PowerDeviceClientException("The connection closed without an exit status: " + said);
    }
}

SshSession SshClient::log_in() const {
    try {
        return {endpoint_, CONF().POWER_DEVICE_TIMEOUT};
    } catch (const PowerDeviceClientSshConnectionError& error) {
        throw PowerDeviceCommandNotSent(error.what());
    }
}

}  // namespace kestro_dravik::power_control
