#include "kestro_dravik/power_control/manager.hpp"

#include <atomic>
#include <functional>
#include <thread>

#include "kestro_dravik/db/models/image.hpp"
#include "support/database.hpp"
#include "support/lab.hpp"
#include "support/log_capture.hpp"
#include "support/peers.hpp"
#include "support/power_devices.hpp"
#include "support/rows.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::power_control {
namespace {

using support::power_control_of;
using support::Raises;
using support::store;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using Manager = PowerControlManager;
using PowerControls = support::DatabaseTest;

auto Is(const auto& record) {
    return Field(&std::decay_t<decltype(record)>::id, record.id);
}

Node create_node(const std::string& name) {
    const NodeImage image = store(NodeImage{.image_name = name});
    return store(Node{.image_id = image.id, .name = name, .power_state = POWER_ON});
}

void link(const PowerControl& control, const std::string& port, const Node& node) {
    store(Dravik{.node_id = node.id, .power_control_id = control.id, .power_control_port = port});
}

TEST_F(PowerControls, AreRefusedForTheirPortOrTitle) {
    const PowerControl control = Manager::create(power_control_of("ET7067", "modbus", 0));
    const auto update = [&](const Change<PowerControl>& change) {
        return [=] { Manager::update_one(control, {change}); };
    };
    std::string title;
    while (text::length(title) < 255) {
        title += "я";
    }

    update(set(&PowerControl::port_number, 65535))();
    update(set(&PowerControl::title, title))();
    for (const auto port : std::vector<std::optional<std::int64_t>>{-1, 65536, std::nullopt}) {
        EXPECT_THAT(
            update(set(&PowerControl::port_number, port)),
            Raises<ValueError>(format("Port number ({}) must be between 0 and 65535", port)));
    }
    EXPECT_THAT(update(set(&PowerControl::title, title + "!")),
                Raises<ValueError>("Power control title is too long"));
}

// Writers that check and write at once, as the workers of several processes would.
TEST_F(PowerControls, OneDeviceHasOneRecordHoweverManyAreWrittenAtOnce) {
    const auto at_once = [](int writers, const std::function<void(int)>& write) {
        std::atomic<int> stored = 0;
        std::atomic<int> refused = 0;
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(writers));
        for (int writer = 0; writer < writers; ++writer) {
            threads.emplace_back([&, writer] {
                try {
                    write(writer);
                    ++stored;
                } catch (const PowerControlConflict&) {
                    ++refused;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return std::pair(stored.load(), refused.load());
    };
    EXPECT_EQ(at_once(8, [](int) { Manager::create(power_control_of("ET7067", "modbus", 502)); }),
              std::pair(1, 7));

    std::vector<PowerControl> others;
    for (int port = 1; port <= 6; ++port) {
        others.push_back(Manager::create(power_control_of("ET7067", "modbus", port)));
    }
    EXPECT_EQ(at_once(6,
                      [&](int writer) {
                          Manager::update_one(others.at(static_cast<std::size_t>(writer)),
                                              {set(&PowerControl::port_number, 700)});
                      }),
              std::pair(1, 5));
    EXPECT_EQ(Manager::count(col(&PowerControl::port_number) == 700), 1);

    // The client of this protocol takes the port 0 for its default.
    Manager::create(power_control_of("DaenetIP2", "snmp", 0));
    EXPECT_THAT([] { Manager::create(power_control_of("DaenetIP2", "snmp", 161)); },
                Raises<PowerControlConflict>(HasSubstr(":161 (snmp).")));
}

TEST_F(PowerControls, SayWhyTheyAreNotValid) {
    const std::vector<std::array<std::string, 3>> cases{
        {"Toaster", "snmp", "Control \"Toaster\" is not found."},
        {"ET7067", "smoke", "Protocol smoke is not found."},
        {"ET7067", "snmp", "Control \"ET7067\" does not support snmp protocol."},
    };
    for (const auto& [type, protocol, message] : cases) {
        const PowerControl control = power_control_of(type, protocol, 1);
        EXPECT_FALSE(is_valid(control));
        EXPECT_THAT([&] { power_off(control, 1); }, Raises<PowerDeviceException>(message));
    }
}

TEST_F(PowerControls, AreListedWhenValidOrAvailable) {
    Manager::create(power_control_of("ET7067", "snmp", 1));
    const auto dead = Manager::create(power_control_of("ET7067", "modbus", support::unused_port()));
    PowerControl bmc =
        power_control_of("SupermicroRackDevice", "ipmi", support::lab::port("LAB_IPMI_PORT_1"));
    const auto alive = Manager::create(bmc);
    bmc.port_number = support::lab::port("LAB_IPMI_PORT_2");
    bmc.password = "wrong";
    const auto refusing = Manager::create(bmc);
    const support::LogCapture log;

    EXPECT_THAT(Manager::get_valid(), ElementsAre(Is(dead), Is(alive), Is(refusing)));
    EXPECT_THAT(Manager::get_valid({.limit = 2}), ElementsAre(Is(dead)));
    EXPECT_THAT(Manager::get_available_devices(), ElementsAre(Is(alive)));
    EXPECT_THAT(log.warnings(), ElementsAre(HasSubstr("password invalid")));
}

TEST_F(PowerControls, ShowTheirOwnNodesInTheOrderOfTheLinks) {
    const auto board = Manager::create(power_control_of("DaenetIP2", "snmp", 161));
    const auto other = Manager::create(power_control_of("ET7067", "modbus", 502));
    EXPECT_EQ(Manager::assigned_nodes_to_dict(board), Json::array());
    const Node first = create_node("first");
    const Node second = create_node("second");
    link(other, "0", create_node("third"));
    link(board, "7", second);
    link(board, "4", first);

    const Json assigned = Manager::assigned_nodes_to_dict(board.id);

    ASSERT_EQ(assigned.size(), 2);
    EXPECT_EQ(assigned[0]["name"], "second");
    EXPECT_EQ(assigned[1], Json::parse(R"({"id": 3, "port": "4", "is_default": false,
        "is_initialized": true, "hypervisor_id": null, "name": "first", "title": null,
        "power_state": "power_on", "is_reserved": false})"));
    EXPECT_THAT(Manager::get_nodes(board), ElementsAre(Is(first), Is(second)));

    Manager::remove(board);
    EXPECT_EQ(support::Rows<Dravik>::count(), 1);
    EXPECT_THROW(Manager::assigned_nodes_to_dict(board.id), NoResultFound);
}

}  // namespace
}  // namespace kestro_dravik::power_control
