#include "kestro_dravik/power_control/registry.hpp"

#include <array>

#include "kestro_dravik/power_control/controls/daenetip2_acpi.hpp"
#include "kestro_dravik/power_control/controls/et7067.hpp"
#include "kestro_dravik/power_control/controls/intel_amt.hpp"
#include "kestro_dravik/power_control/controls/ssh_device.hpp"
#include "kestro_dravik/power_control/controls/supermicro_rack_device.hpp"

namespace kestro_dravik::power_control {
namespace {

template <class Device>
std::unique_ptr<BasePowerDevice> build(const Endpoint& endpoint) {
    return std::make_unique<Device>(endpoint);
}

template <class... Devices>
constexpr std::array types_of{
    DeviceType{Devices::name, Devices::Client::name, Devices::coil_address_map, build<Devices>}...};

}  // namespace

std::span<const std::string_view> clients_map() {
    static constexpr std::array protocols{SNMPClient::name, IpmiClient::name, SshClient::name,
                                          ModBusClient::name, IntelAMTClient::name};
    return protocols;
}

std::span<const DeviceType> devices_map() {
    return types_of<DaenetIP2, DaenetIP2_ACPI, ET7067, SshDevice, SupermicroRackDevice, IntelAMT>;
}

}  // namespace kestro_dravik::power_control
