// `kestro-dravik init-devices` in a terminal, over the lab's devices.
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/power_control/manager.hpp"
#include "support/database.hpp"
#include "support/nodes.hpp"
#include "support/power_devices.hpp"
#include "support/terminal.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

using power_control::PowerControlManager;
using support::LabDevice;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::SizeIs;
using testing::StartsWith;
using Answers = support::Terminal::Answers;

struct InitDevices : support::DatabaseTest {
    // Each list is what is typed for one step. Gives the exit status.
    int run(std::initializer_list<Answers> steps) {
        Answers answers;
        for (const Answers& step : steps) {
            answers.insert(answers.end(), step.begin(), step.end());
        }
        support::Terminal terminal(answers);
        const int status = terminal.run_program({"kestro-dravik", "init-devices"});
        screen = terminal.screen();
        EXPECT_TRUE(terminal.echoes());
        return status;
    }

    // The answers to the seven questions.
    static Answers attributes(const PowerControl& control, const std::string& title) {
        const bool is_bmc = control.protocol_type == "ipmi";
        return {is_bmc ? "5" : "1",
                "1",
                control.host,
                format("{}", control.port_number),
                *control.login,
                *control.password.reveal(),
                title};
    }

    static PowerControl with_port(PowerControl control, int port) {
        control.port_number = port;
        return control;
    }

    const LabDevice board = LabDevice::relay_board();
    const LabDevice bmc = LabDevice::bmc(1);
    std::string screen;
};

TEST_F(InitDevices, AddsControlsPastMistakesAndSwitchesOnThoseThatAreWanted) {
    PowerControl far_away = bmc.control;
    far_away.host = std::string(255, 'h');

    ASSERT_EQ(run({{"what", "Y"},
                   attributes(with_port(board.control, 161161), "Rack"),
                   {""},
                   attributes(far_away, ""),
                   {""},
                   attributes(board.control, "Rack"),
                   {"y"},
                   attributes(bmc.control, ""),
                   {"n", "e", "n", "q"},
                   {"maybe", "", "n"}}),
              0)
        << screen;

    EXPECT_THAT(screen, StartsWith(R"(Do you want to add a new control ([y]/n)?
->what
Do you want to add a new control ([y]/n)?
->Y
Select control name: )"
                                   R"(
1: DaenetIP2
2: DaenetIP2_ACPI
3: ET7067
4: SshDevice
5: SupermicroRackDevice
6: IntelAMT
->1
Select protocol name (Default: 1): )"
                                   R"(
1: snmp
->1
Ip address or host of control: (must be limited_string)?
->127.0.0.1
Port number of control: (must be unsigned_int)?
->161161
Username to access control: (must be limited_string)?
->lab
Password to access control: (must be limited_string)?
->
Power control title: (must be limited_string)?
->Rack
Device could not be added! Port number (161161) must be between 0 and 65535
)"));
    EXPECT_THAT(screen, HasSubstr("Device could not be added! Power control title is too long\n"));
    EXPECT_THAT(screen, EndsWith(format(R"~(Added 2 power controls.
Do you want to (a)dd control, (d)elete or (e)dit existing (e/a/d/[n])?
->e
Do you want to edit this control: "PowerControl(id=1, title=Rack)" ([y]/n/q)?
->n
Do you want to edit this control: "PowerControl(id=2, title={0})" ([y]/n/q)?
->q
Power control initialization has finished.
All coils on this control: "Rack" are off.
Do you want to turn on all the coils on this control ([y]/n)?
->maybe
All coils on this control: "Rack" are off.
Do you want to turn on all the coils on this control ([y]/n)?
->
All coils on this control: "{0}" are off.
Do you want to turn on all the coils on this control ([y]/n)?
->n
)~",
                                        format("ipmi://SupermicroRackDevice@127.0.0.1:{}",
                                               bmc.control.port_number))));
    EXPECT_THAT(screen, Not(HasSubstr(*board.control.password.reveal())));
    EXPECT_THAT(board.coils_on(), SizeIs(16));
    EXPECT_EQ(bmc.state(1), POWER_OFF);
}

TEST_F(InitDevices, GoesOnPastAWrongPasswordAndARefusedEditUntilTheControlIsMended) {
    PowerControl mistyped = bmc.control;
    mistyped.password = "mistyped";
    const Id id = PowerControlManager::create(mistyped).id;

    ASSERT_EQ(run({{"e", "y"}, attributes(with_port(bmc.control, 70000), "BMC")}), 0) << screen;
    EXPECT_THAT(screen, HasSubstr("Failed to check availability of the control with title"));
    EXPECT_THAT(screen, HasSubstr("Device could not be edited! Port number (70000) must be between "
                                  "0 and 65535\nPower control initialization has finished.\n"));

    ASSERT_EQ(run({{"e", ""}, attributes(bmc.control, ""), {"y"}}), 0) << screen;
    EXPECT_THAT(screen, HasSubstr("Power controls information has been successfully updated.\n"));
    EXPECT_EQ(PowerControlManager::get_instance(id).title, mistyped.title);  // Enter keeps it.
    EXPECT_EQ(PowerControlManager::get_instance(id).password.reveal(),
              bmc.control.password.reveal());
    EXPECT_EQ(bmc.state(1), POWER_ON);
}

TEST_F(InitDevices, DeletesOnlyAfterShowingTheNodesAndASecondYes) {
    board.set(3, POWER_ON);
    const PowerControl kept = PowerControlManager::create(board.control);
    const PowerControl doomed = PowerControlManager::create(bmc.control);
    Node fed;
    fed.title = "Database";
    node::DraviksManager::create(support::make_node("db", fed), doomed, {.port = "1"});

    ASSERT_EQ(run({{"x", "d"}, {"y", "yes"}, {"y", "y"}, {""}}), 0) << screen;

    EXPECT_THAT(screen, StartsWith(format("{} Available\n{} Available\n", kept, doomed)));
    EXPECT_THAT(screen, HasSubstr(format(R"~(Do you want to delete this control: "{0}" (y/[n]/q)?
->y
Do you want to delete control: "{0}" (y/[n]/q)?
->yes
Do you want to delete this control: "{1}" (y/[n]/q)?
->y
Assigned nodes:
+---+------+------+------------+-------------+-------------+
| N | Port | Node | Host Title | Power State | Is Reserved |
+---+------+------+------------+-------------+-------------+
| 1 | 1    | db   | Database   | None        | False       |
+---+------+------+------------+-------------+-------------+
Do you want to delete control: "{1}" (y/[n]/q)?
->y
Power control "{1}" was deleted.
Power controls have been successfully deleted.
Do you want to (a)dd control, (d)elete or (e)dit existing (e/a/d/[n])?
->
No changes were made to power controls.
Power control initialization has finished.
)~",
                                         kept, doomed)));
    EXPECT_EQ(PowerControlManager::get_one({}).id, kept.id);
}

// Only where the API would: a control that holds the default link of a node with other links
// stays, as that node could no longer be reset. A deletion is never what Enter chooses.
TEST_F(InitDevices, DeletesOnlyWhatLeavesEachNodeADefaultLinkAndNeverOnEnter) {
    board.set(1, POWER_ON);
    bmc.set(1, POWER_ON);
    PowerControl spare = PowerControlManager::create(board.control);
    PowerControl main = PowerControlManager::create(bmc.control);
    const Node fed = support::make_linked_node("node-1", main, 1);
    node::DraviksManager::create(fed, spare, {.port = "3"});
    const std::string refusal = "Device could not be deleted! Following control "
                                "\"SupermicroRackDevice\" is set as default. Please set another "
                                "default power control.\n";
    struct Case {
        Answers answers;
        std::string shown;
        std::int64_t controls_left;
    };
    const std::vector<Case> cases{
        {{"d", "", "", ""}, "(y/[n]/q)?\n->\n", 2},
        {{"d", "n", "y", "", ""}, "| 1 | 1    | node-1 |", 2},
        {{"d", "n", "y", "y", ""}, refusal + "Do you want to (a)dd", 2},
        {{"d", "y", "y", "n", ""}, format("Power control \"{}\" was deleted.\n", spare), 1},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.shown);

        ASSERT_EQ(run({each.answers}), 0) << screen;

        EXPECT_THAT(screen, HasSubstr(each.shown));
        EXPECT_EQ(PowerControlManager::count(), each.controls_left);
        const bool is_said_deleted =
            screen.find("Power controls have been successfully deleted.") != std::string::npos;
        EXPECT_EQ(is_said_deleted, each.controls_left == 1);
    }
    EXPECT_EQ(node::NodeManager::get_default_node_device(fed).power_control_id, main.id);
}

// Enter keeps each stored value; the password is not shown. A host is needed all the same.
TEST_F(InitDevices, AnEditOffersTheStoredValuesAndStoresNoEmptyHost) {
    PowerControl control = bmc.control;
    control.title = "BMC";
    const PowerControl stored = PowerControlManager::create(control);
    bmc.set(1, POWER_ON);

    ASSERT_EQ(run({{"e", "y"}, Answers(7, "")}), 0) << screen;

    EXPECT_THAT(screen, HasSubstr("Do you want to edit this control: \"PowerControl(id=1, "
                                  "title=BMC)\" ([y]/n/q)?\n->y\n"
                                  "Select control name (Default: 5): \n"));
    EXPECT_THAT(screen, HasSubstr(format("Ip address or host of control (Default: {}): "
                                         "(must be limited_string)?\n->\n"
                                         "Port number of control (Default: {}): ",
                                         control.host, *control.port_number)));
    EXPECT_THAT(screen, HasSubstr("Password to access control (Default: ********): "));
    EXPECT_THAT(screen, Not(HasSubstr(*control.password.reveal())));
    EXPECT_THAT(screen, HasSubstr("Power controls information has been successfully updated.\n"));
    const PowerControl kept = PowerControlManager::get_instance(stored.id);
    EXPECT_EQ(std::tie(kept.control_type, kept.protocol_type, kept.host, kept.port_number,
                       kept.login, kept.title),
              std::tie(stored.control_type, stored.protocol_type, stored.host, stored.port_number,
                       stored.login, stored.title));
    EXPECT_EQ(kept.password.reveal(), stored.password.reveal());

    PowerControlManager::update_one(stored, {set(&PowerControl::host, std::string())});
    ASSERT_EQ(run({{"e", "y"}, Answers(7, "")}), 0) << screen;

    EXPECT_THAT(screen, HasSubstr("Device could not be edited! Power control host is not set\n"));
    EXPECT_EQ(PowerControlManager::get_instance(stored.id).host, "");
}

// Of the type's protocols, with a host and a port that can reach a device.
TEST_F(InitDevices, AddsOnlyAControlThatCanReachItsDevice) {
    struct Case {
        Answers attributes;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {{"4", "", "", "22", "lab", "", ""}, "Power control host is not set"},
        {{"4", "", "127.0.0.1", "0", "lab", "", ""}, "Port number 0 reaches no device"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.refusal);

        ASSERT_EQ(run({{"y"}, each.attributes, {"n"}}), 0) << screen;

        EXPECT_THAT(screen, HasSubstr("->4\nSelect protocol name (Default: 1): \n1: ssh\n->\n"));
        EXPECT_THAT(screen, HasSubstr("Device could not be added! " + each.refusal +
                                      "\nDo you want to add a new control ([y]/n)?\n->n\n"
                                      "Added 0 power controls.\n"));
        EXPECT_EQ(PowerControlManager::count(), 0);
    }
}

// Through the links, with their rows; a linked control keeps its device.
TEST_F(InitDevices, SwitchesOnThroughTheLinksAllButTheReserveAndWhatIsOffOnPurpose) {
    PowerControl control = board.control;
    const Node reserve = support::make_linked_node("reserve", control, 1, {.is_reserved = true});
    const Node off = support::make_linked_node("off", control, 2);
    node::PowerControlHistoryManager::create({.node_id = off.id, .action = POWER_OFF});
    const Node fed = support::make_linked_node("fed", control, 3);

    ASSERT_EQ(run({{"e", "y"}, attributes(with_port(board.control, 1161), "Rack"), {"y"}}), 0)
        << screen;

    EXPECT_THAT(screen, HasSubstr("Device could not be edited! Power control with id 1 is linked "
                                  "to nodes reserve, off, fed: its host, port, type and protocol "
                                  "cannot change while it has links.\n"));
    EXPECT_THAT(screen, HasSubstr("Node \"reserve\" stays off: it is a reserve node.\n"
                                  "Node \"off\" stays off: it is off on purpose.\n"));
    EXPECT_THAT(board.coils_on(), SizeIs(14));
    EXPECT_EQ(board.state(1), POWER_OFF);
    EXPECT_EQ(board.state(2), POWER_OFF);
    EXPECT_THAT(support::history_of(reserve), testing::IsEmpty());
    EXPECT_THAT(support::history_of(off), testing::ElementsAre("power_off"));
    EXPECT_THAT(support::history_of(fed), testing::ElementsAre("power_on"));
}

TEST_F(InitDevices, CtrlCAndTheEndOfInputAreNeverAYesAndLeaveTheEchoOn) {
    PowerControlManager::create(board.control);

    for (const char* key : {support::CTRL_C, support::CTRL_D}) {
        EXPECT_EQ(run({{"d", "y", key}}), 1) << screen;
        EXPECT_EQ(run({{"a", "y", "1", "1", "host", "161", "user", key}}), 1) << screen;
        EXPECT_THAT(screen, HasSubstr("Password to access control"));
        EXPECT_EQ(PowerControlManager::count(), 1);
    }
}

TEST_F(InitDevices, AMissingKeyEndsTheDialogBeforeItsFirstQuestion) {
    settings.CONTROLLER_PASSWORD_KEY = {};

    EXPECT_EQ(run({{"y"}}), 1) << screen;
    EXPECT_THAT(screen, HasSubstr("CONTROLLER_PASSWORD_KEY must be set to 32 bytes in base64."));
    EXPECT_THAT(screen, Not(HasSubstr("Do you want to add")));
}

}  // namespace
}  // namespace kestro_dravik
