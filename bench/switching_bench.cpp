#include <algorithm>

#include "bench.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/power_control/clients/base.hpp"
#include "kestro_dravik/power_control/controls/base.hpp"
#include "kestro_dravik/power_control/manager.hpp"
#include "kestro_dravik/power_control/registry.hpp"
#include "support/nodes.hpp"
#include "support/power_devices.hpp"

namespace kestro_dravik::node {
namespace {

using power_control::Delivery;

using Switching = support::EveryBackendTest;

// The device alone, as its client speaks to it: no row, no turn, no lock.
power_control::Switching switch_by_client(const PowerControl& control, PowerState action) {
    const auto& types = power_control::devices_map();
    const auto type =
        std::ranges::find(types, control.control_type, &power_control::DeviceType::name);
    const auto device = type->build({.host = control.host,
                                     .port = static_cast<int>(control.port_number.value_or(0)),
                                     .username = control.login.value_or(""),
                                     .password = control.password.reveal().value_or("")});
    return device->switch_coil(power_control::CoilNumber(1), action);
}

// What a switching of a node's link costs beside what its device takes: the row before the
// command, the device's turn among all processes, and the row settled after it.
TEST_P(Switching, OfALinkBesideItsDevice) {
    const auto bmc = support::LabDevice::bmc(1);
    PowerControl control = bmc.control;
    const Node node = support::make_linked_node("node-1", control, 1);
    const Dravik link = NodeManager::find_default_node_device(node).value();

    // In turns, so that a change in the machine's load hits both alike. Both time an off from on,
    // which the device confirms by a read of its state; the road's power-on would add a read.
    std::vector<Seconds> road;
    std::vector<Seconds> device;
    for (int run = 0; run < bench::scaled(51); ++run) {
        switch_by_client(control, POWER_ON);
        road.push_back(
            bench::time_of([&] { EXPECT_EQ(DraviksManager::power_off(link), POWER_OFF); }));
        switch_by_client(control, POWER_ON);
        device.push_back(bench::time_of([&] {
            EXPECT_EQ(switch_by_client(control, POWER_OFF).delivery, Delivery::confirmed);
        }));
    }
    EXPECT_EQ(bmc.state(1), POWER_OFF);
    EXPECT_EQ(PowerControlHistoryManager::list_actions(node).size(), road.size());
    const double through_road = bench::median_milliseconds(road);
    const double on_device = bench::median_milliseconds(device);

    bench::report({.what = "A power-off over a node's link, with its row and its port's turn",
                   .value = through_road,
                   .unit = "ms",
                   .backend = GetParam()});
    bench::report({.what = "The same by the device's client alone",
                   .value = on_device,
                   .unit = "ms",
                   .backend = GetParam()});
    bench::report({.what = "What the row and the turn add",
                   .value = through_road - on_device,
                   .unit = "ms",
                   .at_most = 15,
                   .backend = GetParam()});
}

ON_EVERY_BACKEND(Switching);

}  // namespace
}  // namespace kestro_dravik::node
