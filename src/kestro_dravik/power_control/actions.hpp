// The power actions and states that devices, nodes and the power history share.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "toolkit/named_enum.hpp"

namespace kestro_dravik {

// An action, and for the first two also the state that it leads to.
enum class PowerState { power_on, power_off, reset, init };

inline constexpr PowerState POWER_ON = PowerState::power_on;
inline constexpr PowerState POWER_OFF = PowerState::power_off;
inline constexpr PowerState RESET = PowerState::reset;
inline constexpr PowerState INIT = PowerState::init;

// The initialisation's walk holds a coil off until it has found the host that it feeds.
inline constexpr std::array OFF_ACTIONS{POWER_OFF, INIT};

// What a device answers. Success is having a value.
using PowerResult = std::optional<PowerState>;

constexpr bool is_on_or_off(PowerResult state) {
    return state == POWER_ON || state == POWER_OFF;
}

// As they are stored and shown, in the order of the enumeration.
constexpr std::array<std::string_view, 4> names_of(PowerState /*any*/) {
    return {"power_on", "power_off", "reset", "init"};
}

}  // namespace kestro_dravik
