#include "kestro_dravik/power_control/controls/daenetip2.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr std::uint32_t P3 = 1;
constexpr std::uint32_t P5 = 2;
constexpr std::uint32_t relays_per_port = 8;
constexpr std::uint32_t whole_port = 33;

CoilAddress address_of(std::uint32_t port, std::uint32_t relay) {
    return {1, 2, port, relay};
}

CoilAddressMap all_relays() {
    CoilAddressMap coils;
    for (std::uint32_t relay = 1; relay <= relays_per_port; ++relay) {
        coils[relay] = address_of(P3, relay);
        coils[relay + relays_per_port] = address_of(P5, relay);
    }
    return coils;
}

}  // namespace

const CoilAddressMap DaenetIP2::coil_address_map = all_relays();

DaenetIP2::DaenetIP2(const Endpoint& endpoint)
    : PowerDevice(coil_address_map, SNMPClient(endpoint, {1, 3, 6, 1, 4, 1, 19865})) {}

PowerResult DaenetIP2::power_on(CoilNumber coil) {
    return client().power_on(get_bit_map(coil));
}

PowerResult DaenetIP2::power_off(CoilNumber coil) {
    return client().power_off(get_bit_map(coil));
}

std::optional<PowerResults> DaenetIP2::power_on_all_coils() {
    return do_group_action(POWER_ON);
}

std::optional<PowerResults> DaenetIP2::power_off_all_coils() {
    return do_group_action(POWER_OFF);
}

std::optional<PowerResults> DaenetIP2::switch_unit(const CoilAddress& unit, PowerState action) {
    return client().switch_unit(unit, action);
}

PowerResults DaenetIP2::do_group_action(PowerState action) {
    PowerResults results;
    for (const std::uint32_t port : {P3, P5}) {
        const PowerResults states =
            switch_unit(address_of(port, whole_port), action).value_or(PowerResults{std::nullopt});
        results.insert(results.end(), states.begin(), states.end());
    }
    return results;
}

}  // namespace kestro_dravik::power_control
