// The protocols and device types that a stored power control may name, in the order in which they
// are offered to users.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "kestro_dravik/power_control/coil.hpp"

namespace kestro_dravik::power_control {

class BasePowerDevice;
struct Endpoint;

struct DeviceType {
    std::string_view name;
    std::string_view protocol;  // The one entry of `clients_map` that it speaks.
    const CoilAddressMap& coil_address_map;
    std::unique_ptr<BasePowerDevice> (*build)(const Endpoint&);
};

std::span<const std::string_view> clients_map();
std::span<const DeviceType> devices_map();

}  // namespace kestro_dravik::power_control
