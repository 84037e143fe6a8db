#include "kestro_dravik/power_control/clients/ipmi_client.hpp"

#include <functional>

#include "kestro_dravik/power_control/clients/ipmi_session.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr Logger logger{"kestro_dravik.power_control.clients.ipmi_client"};

constexpr int max_attempts = 2;
constexpr Seconds switching_limit{30};
constexpr Seconds switching_poll{1};

template <class Command>
PowerResult run_command(const Endpoint& endpoint, Command command) {
    for (int attempt = 1; attempt <= max_attempts; ++attempt) {
        IpmiSession session(endpoint, CONF().POWER_DEVICE_TIMEOUT);
        try {
            return std::invoke(command, session);
        } catch (const IpmiError& error) {
            logger.debug("IPMI client command failed. Attempt {0}: {1}", attempt, error);
        }
    }
    return std::nullopt;
}

PowerState await_state(IpmiSession& session, PowerState wanted) {
    const clock::Deadline deadline(switching_limit);
    while (session.get_power() != wanted) {
        if (deadline.has_passed()) {
            throw IpmiError("the power state did not change");
        }
        clock::sleep_for(switching_poll);
    }
    return wanted;
}

}  // namespace

PowerResult IpmiClient::power_on(const CoilAddress& /*coil*/) {
    return do_action(POWER_ON);
}

PowerResult IpmiClient::power_off(const CoilAddress& /*coil*/) {
    return do_action(POWER_OFF);
}

PowerResult IpmiClient::reset(const CoilAddress& coil) {
    return do_action(get_coil_state(coil) == POWER_OFF ? POWER_ON : RESET);
}

PowerResult IpmiClient::get_coil_state(const CoilAddress& /*coil*/) {
    const PowerResult state = run_command(endpoint_, &IpmiSession::get_power);
    if (!state) {
        logger.warning("Failed to get coil state. Attempts: {0}", max_attempts);
    }
    return state;
}

PowerResult IpmiClient::do_action(PowerState action) const {
    const PowerResult state = run_command(endpoint_, [action](IpmiSession& session) {
        session.set_power(action);
        return await_state(session, action == POWER_OFF ? POWER_OFF : POWER_ON);
    });
    if (!state) {
        logger.warning("Failed to set coil state. Attempts: {0}", max_attempts);
    }
    return state;
}

}  // namespace kestro_dravik::power_control
