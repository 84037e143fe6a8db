#include "kestro_dravik/power_control/clients/ipmi_client.hpp"

#include <functional>

#include "kestro_dravik/power_control/clients/ipmi_session.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr Logger logger{"kestro_dravik.power_control.clients.ipmi_client"};

constexpr int max_attempts = 2;

enum class Repeat { freely, if_refused };

// Nothing is sent before the login has succeeded.
IpmiSession log_in(const Endpoint& endpoint, Repeat repeat) {
    try {
        return {endpoint, CONF().POWER_DEVICE_TIMEOUT};
    } catch (const PowerDeviceClientConnectionError& error) {
        if (repeat == Repeat::freely) {
            throw;
        }
        throw PowerDeviceCommandNotSent(error.what());
    }
}

// A switching is tried again only if the controller refused it: one that may have reached it must
// not land a second time, later. Gives the session that took it, none if every attempt failed. A
// switching that every attempt had refused, or that could not log in, throws what it was.
template <class Command>
std::optional<IpmiSession> run_command(const Endpoint& endpoint, Repeat repeat, Command command) {
    for (int attempt = 1; attempt <= max_attempts; ++attempt) {
        IpmiSession session = log_in(endpoint, repeat);
        try {
            std::invoke(command, session);
            return session;
        } catch (const IpmiError& error) {
            logger.debug("IPMI client command failed. Attempt {0}: {1}", attempt, error);
            if (repeat == Repeat::freely) {
                continue;
            }
            if (!error.is_refusal()) {
                return std::nullopt;
            }
            if (attempt == max_attempts) {
                throw PowerDeviceCommandRefused(error.what());
            }
        }
    }
    return std::nullopt;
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
    PowerResult state;
    run_command(endpoint_, Repeat::freely,
                [&state](IpmiSession& session) { state = session.get_power(); });
    if (!state) {
        logger.warning("Failed to get coil state. Attempts: {0}", max_attempts);
    }
    return state;
}

PowerResult IpmiClient::do_action(PowerState action) const {
    auto session = run_command(endpoint_, Repeat::if_refused,
                               [action](IpmiSession& session) { session.set_power(action); });
    if (!session) {
        logger.warning("Failed to set coil state. Attempts: {0}", max_attempts);
        return std::nullopt;
    }
    return await_state(
        [&session]() -> PowerResult {
            try {
                return session->get_power();
            } catch (const IpmiError& error) {
                logger.debug("IPMI client command failed: {0}", error);
                return std::nullopt;
            }
        },
        action == POWER_OFF ? POWER_OFF : POWER_ON);
}

}  // namespace kestro_dravik::power_control
