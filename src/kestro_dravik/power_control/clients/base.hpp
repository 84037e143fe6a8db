// What every protocol client offers. A client talks to one device, for one thread at a time, and
// touches the network only when it is asked to act.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kestro_dravik/common.hpp"
#include "kestro_dravik/power_control/clients/exceptions.hpp"
#include "kestro_dravik/power_control/coil.hpp"

namespace kestro_dravik::power_control {

// Where a device is and how to log in to it. Each protocol takes what it needs.
struct Endpoint {
    std::string host;
    int port = 0;
    std::string username;
    Secret password;
    Secret ssh_key;
};

// "host:port". Throws PowerDeviceClientConnectionError if `host` is neither an address nor a name,
// so that no library reads a user, a transport or a path out of it.
std::string checked_authority(const std::string& host, int port);

// The raw values by which a protocol means "on" and "off".
template <class Raw>
struct Signals {
    Raw on;
    Raw off;

    constexpr Raw of(PowerState state) const { return state == POWER_ON ? on : off; }

    constexpr PowerResult to_state(const Raw& signal) const {
        if (signal != on && signal != off) {
            return std::nullopt;
        }
        return signal == on ? POWER_ON : POWER_OFF;
    }

    // For the answer to a read, which must name a state.
    PowerState to_known_state(const Raw& signal) const {
        if (const PowerResult state = to_state(signal)) {
            return *state;
        }
        throw PowerDeviceClientConnectionError(format("Unknown power state: {}", signal));
    }
};

// A device's acknowledgement of a command tells only that the command arrived. Reads the state
// until it is `wanted`, and gives no value if `SWITCHING_LIMIT` passes first. A read that fails is
// no answer yet.
inline constexpr Seconds SWITCHING_LIMIT{30};
PowerResult await_state(const std::function<PowerResult()>& read, PowerState wanted);

class BaseClient {
public:
    virtual ~BaseClient() = default;

    // Each gives the state that it has led to.
    virtual PowerResult power_on(const CoilAddress& coil) = 0;
    virtual PowerResult power_off(const CoilAddress& coil) = 0;
    virtual PowerResult reset(const CoilAddress& coil) = 0;

    virtual PowerResult get_coil_state(const CoilAddress& coil) = 0;
};

// The on of a reset that has sent its off: whatever its error, the reset may have been carried out
// in part, so it is a PowerDeviceClientException, never a refusal.
PowerResult second_half_of_reset(const std::function<PowerResult()>& switch_on);

// A client of relays, which know no reset but being switched off and on again.
class RelayClient : public BaseClient {
public:
    static constexpr Seconds RESET_TIMEOUT{3};

    PowerResult reset(const CoilAddress& coil) final;
};

}  // namespace kestro_dravik::power_control
