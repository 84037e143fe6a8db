// What came of a command to switch a coil. A command that was not sent, or that the device
// refused, cannot have reached the device; any other may have, now or later, whatever was heard of
// it.
#pragma once

#include <string>

#include "kestro_dravik/power_control/actions.hpp"

namespace kestro_dravik::power_control {

enum class Delivery {
    not_sent,     // The device was not available. One that cannot be reached is an error.
    refused,      // The device answered that it would not carry it out.
    unconfirmed,  // It was sent, and the device did not report the state asked for in time.
    confirmed,    // The device reported the state asked for.
};

struct Switching {
    Delivery delivery = Delivery::not_sent;
    PowerResult state;   // As the device reported it.
    std::string reason;  // Why it was not sent, refused or is not confirmed.

    bool may_have_reached_device() const {
        return delivery == Delivery::unconfirmed || delivery == Delivery::confirmed;
    }
};

// The state that a successful action leads to: a reset ends on.
constexpr PowerState state_after(PowerState action) {
    return action == POWER_OFF ? POWER_OFF : POWER_ON;
}

}  // namespace kestro_dravik::power_control
