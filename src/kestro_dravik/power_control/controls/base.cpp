#include "kestro_dravik/power_control/controls/base.hpp"

#include <ranges>

#include "kestro_dravik/suppress_stdout.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr Logger logger{"kestro_dravik.power_control.controls.base"};

}  // namespace

Switching BasePowerDevice::switch_coil(CoilNumber coil, PowerState action) {
    if (probes_first() && !is_available()) {
        return {.delivery = Delivery::not_sent, .reason = "the device is not available"};
    }
    const auto command = action == POWER_ON    ? &BasePowerDevice::power_on
                         : action == POWER_OFF ? &BasePowerDevice::power_off
                                               : &BasePowerDevice::reset;
    try {
        const PowerResult state = (this->*command)(coil);
        if (state == state_after(action)) {
            return {.delivery = Delivery::confirmed, .state = state};
        }
        const std::string heard =
            state ? format("the device reports {}", *state) : "the device did not report the state";
        return {.delivery = Delivery::unconfirmed, .state = state, .reason = heard};
    } catch (const PowerDeviceCommandNotSent&) {
        throw;
    } catch (const PowerDeviceCommandRefused& error) {
        return {.delivery = Delivery::refused, .reason = error.what()};
    } catch (const PowerDeviceClientException& error) {
        return {.delivery = Delivery::unconfirmed, .reason = error.what()};
    }
}

PowerResult BasePowerDevice::power_on(CoilNumber coil) {
    return drive(coil, &BaseClient::power_on);
}

PowerResult BasePowerDevice::power_off(CoilNumber coil) {
    return drive(coil, &BaseClient::power_off);
}

PowerResult BasePowerDevice::reset(CoilNumber coil) {
    return drive(coil, &BaseClient::reset);
}

PowerResult BasePowerDevice::get_coil_state(CoilNumber coil) {
    const CoilAddress& address = get_bit_map(coil);
    try {
        const suppress_stdout quiet;
        return client().get_coil_state(address);
    } catch (const PowerDeviceClientException& error) {
        logger.debug("Coil {} cannot be read: {}", coil.value(), error);
        return std::nullopt;
    }
}

std::optional<PowerResults> BasePowerDevice::power_on_all_coils() {
    if (!is_available()) {
        return std::nullopt;
    }
    return for_each_coil(&BasePowerDevice::power_on);
}

std::optional<PowerResults> BasePowerDevice::power_off_all_coils() {
    if (!is_available()) {
        return std::nullopt;
    }
    return for_each_coil(&BasePowerDevice::power_off);
}

PowerResults BasePowerDevice::get_all_coils_states() {
    return for_each_coil(&BasePowerDevice::get_coil_state);
}

bool BasePowerDevice::is_available() {
    return get_coil_state(coils_.begin()->first).has_value();
}

const CoilAddress& BasePowerDevice::get_bit_map(CoilNumber coil) const {
    const auto found = coils_.find(coil.value());
    if (found == coils_.end()) {
        throw ValueError(format("Bad coil index error: there is no coil {}", coil.value()));
    }
    return found->second;
}

PowerResult BasePowerDevice::drive(CoilNumber coil,
                                   PowerResult (BaseClient::*action)(const CoilAddress&)) {
    const CoilAddress& address = get_bit_map(coil);
    const suppress_stdout quiet;
    return (client().*action)(address);
}

PowerResults BasePowerDevice::for_each_coil(PowerResult (BasePowerDevice::*operation)(CoilNumber)) {
    PowerResults results;
    for (const std::int64_t coil : std::views::keys(coils_)) {
        results.push_back((this->*operation)(coil));
    }
    return results;
}

}  // namespace kestro_dravik::power_control
