#include "kestro_dravik/power_control/controls/daenetip2_acpi.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr Seconds POWER_OFF_TIMEOUT{1};
constexpr Seconds HARD_POWER_OFF_TIMEOUT{7};
constexpr Seconds pause_between_presses{3};

// `set_relay` takes a state and gives no value if the board did not act. A press that was let go
// of gives the state that it leads to: the board cannot tell the host's.
template <class SetRelay>
PowerResult press_button(PowerState action, SetRelay set_relay) {
    if (!set_relay(POWER_OFF)) {
        return std::nullopt;
    }
    clock::sleep_uninterrupted(action == POWER_OFF ? HARD_POWER_OFF_TIMEOUT : POWER_OFF_TIMEOUT);
    return set_relay(POWER_ON) ? PowerResult(action) : std::nullopt;
}

}  // namespace

PowerResult DaenetIP2_ACPI::power_on(CoilNumber coil) {
    return press(coil, POWER_ON);
}

PowerResult DaenetIP2_ACPI::power_off(CoilNumber coil) {
    return press(coil, POWER_OFF);
}

PowerResult DaenetIP2_ACPI::reset(CoilNumber coil) {
    // The second press follows in any case: it also lets go of a button that the first left down.
    const bool was_stopped = power_off(coil).has_value();
    clock::sleep_uninterrupted(pause_between_presses);
    const PowerResult state = second_half_of_reset([&] { return power_on(coil); });
    return was_stopped ? state : std::nullopt;
}

std::optional<PowerResults> DaenetIP2_ACPI::switch_unit(const CoilAddress& unit,
                                                        PowerState action) {
    return PowerResults{
        press_button(action, [&](PowerState state) { return client().switch_unit(unit, state); })};
}

PowerResult DaenetIP2_ACPI::press(CoilNumber coil, PowerState action) {
    const CoilAddress& relay = get_bit_map(coil);
    return press_button(action,
                        [&](PowerState state) { return client().switch_coil(relay, state); });
}

}  // namespace kestro_dravik::power_control
