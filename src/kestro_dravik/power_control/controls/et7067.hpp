#pragma once

#include "kestro_dravik/power_control/clients/modbus_client.hpp"
#include "kestro_dravik/power_control/controls/base.hpp"

namespace kestro_dravik::power_control {

// A module of eight relays, numbered from 0. It knows no login.
class ET7067 final : public PowerDevice<ModBusClient> {
public:
    static constexpr std::string_view name = "ET7067";
    static inline const CoilAddressMap coil_address_map{{0, {0}}, {1, {1}}, {2, {2}}, {3, {3}},
                                                        {4, {4}}, {5, {5}}, {6, {6}}, {7, {7}}};

    explicit ET7067(const Endpoint& endpoint)
        : PowerDevice(coil_address_map, ModBusClient(endpoint, /*unit=*/1, /*count=*/2)) {}
};

}  // namespace kestro_dravik::power_control
