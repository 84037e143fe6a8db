#include <thread>

#include "kestro_dravik/node/controller_form.hpp"
#include "kestro_dravik/node/off_on_purpose.hpp"
#include "kestro_dravik/power_control/manager.hpp"
#include "support/broker.hpp"
#include "support/database.hpp"
#include "support/fake_clock.hpp"
#include "support/lab_cloud.hpp"
#include "support/nodes.hpp"
#include "support/peers.hpp"
#include "support/power_devices.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::node {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

class NodeInTheLab : public support::DatabaseTest {};

// A fault at one step of a power-off through node-1's BMC.
enum class Fault {
    none,
    killed_after_row,     // The process dies, or loses the insert's answer, before sending.
    refusing,             // The availability check fails: the BMC answers nothing.
    silent,               // The availability check finds no BMC at all.
    denying,              // The BMC answers readings and refuses the command.
    stuck,                // The BMC acknowledges the command and never carries it out.
    late,                 // The BMC carries it out after the wait.
    dark,                 // The BMC switches, and cannot be read from then on.
    killed_after_switch,  // The device switched; the process died before it heard so.
};

struct PowerOffCase {
    std::string_view step;
    Fault fault;
    std::vector<std::string> history;  // After the power-off, before the death.
    PowerState device;                 // Once whatever is late has landed.
    bool death_is_a_failure;
};

std::string_view marker_of(Fault fault) {
    switch (fault) {
    case Fault::refusing:
        return "refusing";
    case Fault::denying:
        return "denying";
    case Fault::stuck:
        return "stuck";
    case Fault::late:
        return "slow";
    case Fault::dark:
        return "blind";
    default:
        return "";
    }
}

// What the operator's power-off, or the process that runs it, leaves.
void power_off_with(Fault fault, const Node& node, const support::LabDevice& bmc) {
    const auto leave_row = [&] {
        PowerControlHistoryManager::create(
            {.node_id = node.id, .action = POWER_OFF, .unconfirmed = true});
    };
    if (fault == Fault::killed_after_row) {
        leave_row();
        return;
    }
    if (fault == Fault::killed_after_switch) {
        leave_row();
        bmc.set(1, POWER_OFF);
        return;
    }
    std::optional<support::BmcFault> marker;
    if (!marker_of(fault).empty()) {
        marker.emplace(1, marker_of(fault), fault == Fault::late ? "2" : "");
    }
    try {
        NodeManager::power_off(node, "operator");
    } catch (const power_control::PowerDeviceException&) {  // What the operator is told.
    }
}

// However a power-off fails, the record and the device agree: its row stands and the device
// switched or may have, or there is no row and it did not switch. A death of the host right after
// is handled as a failure exactly when no off stands.
TEST_F(NodeInTheLab, APowerOffLeavesARowExactlyWhenItMayHaveReachedTheDevice) {
    settings.use_lab_keystone();
    const support::FakeClock clock;  // The BMC's wait passes at once; a late BMC acts after it.
    const support::UdpPeer nobody([](const std::string&) { return std::nullopt; });
    const std::vector<PowerOffCase> cases{
        {"row written", Fault::killed_after_row, {"power_off unconfirmed"}, POWER_ON, true},
        {"availability check", Fault::refusing, {}, POWER_ON, true},
        {"availability check", Fault::silent, {}, POWER_ON, true},
        {"command sent", Fault::denying, {}, POWER_ON, true},
        {"device acknowledged", Fault::stuck, {"power_off unconfirmed"}, POWER_ON, true},
        {"device acknowledged", Fault::late, {"power_off unconfirmed"}, POWER_OFF, false},
        {"state confirmed", Fault::dark, {"power_off unconfirmed"}, POWER_OFF, false},
        {"state confirmed",
         Fault::killed_after_switch,
         {"power_off unconfirmed"},
         POWER_OFF,
         false},
        {"read-back", Fault::none, {"power_off"}, POWER_OFF, false},
    };
    auto bmc = support::LabDevice::bmc(1);
    for (const PowerOffCase& test : cases) {
        SCOPED_TRACE(format("{} {}", test.step, marker_of(test.fault)));
        PowerControl control = bmc.control;
        if (test.fault == Fault::silent) {
            control.port_number = nobody.port();
        }
        const Node node = support::make_linked_node("node-1", control, 1);
        bmc.set(1, POWER_ON);

        power_off_with(test.fault, node, bmc);
        EXPECT_THAT(support::history_of(node), ElementsAreArray(test.history));
        for (int second = 0; second < 10 && bmc.state(1) != test.device; ++second) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        EXPECT_EQ(bmc.state(1), test.device);
        EXPECT_EQ(!off_holding_down_host(node).has_value(), test.death_is_a_failure);

        NodeManager::remove(node);
        power_control::PowerControlManager::remove(control);
    }
}

TEST_F(NodeInTheLab, LivesFromItsCreationToItsDeletion) {
    settings.use_lab_keystone();
    const support::Notifications notifications(settings);
    support::LabCloud cloud;
    auto bmc = support::LabDevice::bmc(1);
    const Node node = support::make_linked_node(
        "node-1", bmc.control, 1, {.hypervisor_id = cloud.nova.hypervisors.find("node-1").id});

    EXPECT_EQ(NodeManager::power_on(node, "operator"), POWER_ON);
    EXPECT_EQ(bmc.state(1), POWER_ON);

    const std::string server = cloud.boot_server("node-1");
    NodeManager::update_one(node, {set(&Node::controller_id, text::to_upper(server))});
    EXPECT_EQ(NodeManager::power_off(node, "operator"), std::nullopt);
    EXPECT_EQ(bmc.state(1), POWER_ON);
    settings.HOST_ATTACH_NETWORK_TAG = cloud.tag_lab_network();
    EXPECT_EQ(
        to_dict_with_controller(NodeManager::get_instance(node.id), NodeManager::get_nova_client())
            .at("controller_ip"),
        kestro_client::get_server_ip(cloud.nova.servers.get(server)));

    NodeManager::update_one(node, {set(&Node::controller_id, std::nullopt)});
    NodeManager::set_reserved(node);
    NodeManager::shut_down_reserved_nodes();
    EXPECT_EQ(bmc.state(1), POWER_OFF);

    EXPECT_EQ(NodeManager::start_up_reserved_node(support::make_node("failed")).value().node.id,
              node.id);
    EXPECT_EQ(bmc.state(1), POWER_ON);
    EXPECT_THAT(support::history_of(node), ElementsAre("power_on", "power_off", "power_on"));
    EXPECT_THAT(support::journal(), ElementsAre("node-1 dravik.power_off", "node-1 dravik.power_on",
                                                "node-1 dravik.move_from_reserve"));

    NodeManager::remove(node);
    EXPECT_EQ(notifications.take().at(0).at("payload").at("object").at("id"), node.id);
}

}  // namespace
}  // namespace kestro_dravik::node
