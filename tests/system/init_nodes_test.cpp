// Node initialisation in a terminal, over the lab's devices. Walks that wait run in this process,
// on a fake clock.
#include "kestro_dravik/node_initialization/init_nodes.hpp"

#include <csignal>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include <sysexits.h>

#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node_initialization/exceptions.hpp"
#include "kestro_dravik/power_control/manager.hpp"
#include "support/database.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_http_server.hpp"
#include "support/lab.hpp"
#include "support/lab_cloud.hpp"
#include "support/log_capture.hpp"
#include "support/nodes.hpp"
#include "support/peers.hpp"
#include "support/power_devices.hpp"
#include "support/program.hpp"
#include "support/stand_ins.hpp"
#include "support/terminal.hpp"
#include "support/testing.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::node_initialization {
namespace {

using node::DraviksManager;
using node::NodeManager;
using power_control::PowerControlManager;
using support::LabDevice;
using support::Raises;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using Answers = support::Terminal::Answers;

const InitOptions unattended{.is_user_confirmation_needed = false};
const std::string logger_of_init_nodes = "kestro_dravik.node_initialization.init_nodes";

// The walk meets the BMC first, then the module's coils 0 to 7, then the board's 1 to 16.
struct InitNodes : support::DatabaseTest {
    struct Outlet {
        const LabDevice* device;
        int coil;
    };

    InitNodes() {
        settings.DHCP_LEASES_FILEPATHS = {
            folder.write("leases", "lease 10.0.0.1 { hardware ethernet 52:54:00:00:00:01; }")};
        programs.add("ping", format("exec curl -sf --noproxy '*' {}/$last", network.url()));
        store(bmc, "bmc");
        store(module, "module");
        store(board, "board");
    }

    ~InitNodes() override {
        if (HasFailure()) {
            std::cout << screen;
        }
    }

    // With a coil on, so that the device dialog has no more to ask than its menu.
    static void store(const LabDevice& device, const std::string& title) {
        PowerControl control = device.control;
        control.title = title;
        PowerControlManager::create(control);
        device.set(1, POWER_ON);
    }

    Hypervisor& plug(const std::string& name, const LabDevice& device, int coil) {
        const std::string ip = format("10.0.0.{}", hypervisors.size() + 1);
        connect("/" + ip, device, coil);
        device.set(coil, POWER_ON);
        return hypervisors.emplace_back(Hypervisor{"id-" + name, name, ip});
    }

    void connect(const std::string& target, const LabDevice& device, int coil) {
        const std::scoped_lock lock(outlets_mutex);
        outlets[target] = {&device, coil};
    }

    toolkit::http::Response answer_ping(const support::HttpRequest& request) const {
        const Outlet outlet = [&] {
            const std::scoped_lock lock(outlets_mutex);
            return outlets.at(request.target);
        }();
        return {.status = outlet.device->state(outlet.coil) == POWER_ON ? 200 : 503};
    }

    // The answers are those of the walk.
    void walk(Answers answers, const InitOptions& options = {}) {
        answers.emplace_front("n");
        support::Terminal terminal(answers);
        try {
            terminal.run([&] { init_nodes(hypervisors, options); });
        } catch (...) {
            screen = terminal.screen();
            throw;
        }
        screen = terminal.screen();
    }

    // A walk that tries coils which feed none of its hosts leaves them off, and so falls short.
    void walk_leaving_coils_off(Answers answers, const InitOptions& options = {}) {
        EXPECT_THAT(
            [&] { walk(std::move(answers), options); },
            Raises<InitializationStopped>("Initialization has finished, but has left coils off."));
    }

    // Each as "node device:port", in the order in which they were stored.
    static std::vector<std::string> links() {
        std::vector<std::string> lines;
        for (const Dravik& link : DraviksManager::get_many()) {
            lines.push_back(format("{} {}:{}", NodeManager::get_instance(link.node_id).name,
                                   link.control_title(), link.power_control_port));
        }
        return lines;
    }

    static Node node_named(const std::string& name) {
        return NodeManager::get_one(col(&Node::name) == name);
    }

    const LabDevice bmc = LabDevice::bmc(1);
    const LabDevice module = LabDevice::relay_module();
    const LabDevice board = LabDevice::relay_board();
    std::vector<Hypervisor> hypervisors;
    // The pings are answered on the server's threads, which a test may be plugging in more.
    mutable std::mutex outlets_mutex;
    std::map<std::string, Outlet> outlets;
    support::FakeHttpServer network{std::bind_front(&InitNodes::answer_ping, this)};
    support::TemporaryFolder folder;
    support::StandIns programs;
    support::FakeClock time;
    support::LogCapture log;
    std::string screen;
};

TEST_F(InitNodes, AnUnattendedWalkFindsEveryHostAndAPartialOneTheHostAddedLater) {
    plug("a", module, 5);
    plug("b", board, 2);
    plug("c", bmc, 1);
    plug("d", module, 0);
    board.set(9, POWER_ON);

    walk_leaving_coils_off({}, unattended);

    EXPECT_THAT(links(), ElementsAre("c bmc:1", "d module:0", "a module:5", "b board:2"));
    EXPECT_THAT(bmc.coils_on(), ElementsAre(1));
    EXPECT_THAT(module.coils_on(), ElementsAre(0, 5));
    EXPECT_THAT(board.coils_on(), ElementsAre(2, 9));
    const std::size_t coils_feeding_nothing = 7;
    EXPECT_EQ(time.sleeps(), std::vector(coils_feeding_nothing * 6 * 3, 1.0));
    EXPECT_THAT(screen, HasSubstr("New retry # 6 of \"monitor power off\" started. [...]\n"
                                  "We are going to shutdown coil: Coil #2 at device: "));
    EXPECT_THAT(screen,
                EndsWith(R"(    Coil #1 at device: PowerControl(id=3, title=board) - no match
Found matches are:
    Hypervisor: c - match: 1
    Hypervisor: d - match: 0
    Hypervisor: a - match: 5
    Hypervisor: b - match: 2
)"));
    EXPECT_EQ(node_named("a").mac_address, "52:54:00:00:00:01");
    const auto rows = node::PowerControlHistoryManager::list_actions(node_named("a"));
    EXPECT_THAT(support::history_of(node_named("a")), ElementsAre("init", "power_on"));
    EXPECT_EQ(rows.back().user_name, toolkit::process::login_name());

    EXPECT_THROW(walk({}, {.partial_init = true}), HypervisorNotFoundError);

    plug("e", module, 1);
    walk({}, {.is_user_confirmation_needed = false, .partial_init = true});

    EXPECT_THAT(links(),
                ElementsAre("c bmc:1", "d module:0", "a module:5", "b board:2", "e module:1"));
    EXPECT_THAT(module.coils_on(), ElementsAre(0, 1, 5));
    EXPECT_THAT(screen, EndsWith("Found matches are:\n    Hypervisor: e - match: 1\n"
                                 "Initialization has finished.\n"));
}

// The command reads its hypervisors, "node-1" to "node-3", from the lab's compute service.
struct InitNodesCommand : InitNodes {
    InitNodesCommand() { settings.use_lab_keystone(); }

    void wire(const std::string& name, const LabDevice& device, int coil) {
        connect("/" + cloud.nova.hypervisors.find(name).host_ip, device, coil);
        device.set(coil, POWER_ON);
    }

    int run_command(Answers answers, toolkit::process::Command options = {}) {
        options.insert(options.begin(), {"kestro-dravik", "init-nodes"});
        support::Terminal terminal(std::move(answers));
        const int status = terminal.run_program(options);
        screen = terminal.screen();
        return status;
    }

    support::LabCloud cloud;
};

TEST_F(InitNodesCommand, AsksForEachCoilAndLeavesOnlyTheReserveOff) {
    wire("node-3", bmc, 1);
    wire("node-2", module, 0);
    wire("node-1", board, 2);
    NodeManager::update_one(support::make_node("node-2"),
                            {set(&Node::is_reserved, true), set(&Node::hypervisor_id, "stale"),
                             set(&Node::mac_address, "52:54:00:00:00:99")});

    ASSERT_EQ(
        run_command({"n", "n", "yes", " Y ", support::CTRL_C, "", "y"}, {"--exclude", "node-3"}),
        0);

    EXPECT_THAT(links(), ElementsAre("node-2 module:0", "node-1 board:2"));
    EXPECT_THAT(bmc.coils_on(), ElementsAre(1));
    EXPECT_THAT(module.coils_on(), ElementsAre(1));
    EXPECT_THAT(board.coils_on(), ElementsAre(1, 2));
    EXPECT_EQ(node_named("node-3").hypervisor_id, cloud.nova.hypervisors.find("node-3").id);
    EXPECT_EQ(node_named("node-2").mac_address, "52:54:00:00:00:99");
    EXPECT_EQ(node::PowerControlHistoryManager::last_action(node_named("node-2"))->action, INIT);
    EXPECT_THAT(screen, EndsWith(R"(
We are going to shutdown coil: Coil #2 at device: PowerControl(id=3, title=board) (Y/[n]/q)?
->y
Check method availability started for: "node-1".
Check method availability started for: "node-1".

Found a match for node-1 the coil #2 at control: PowerControl(id=3, title=board)

These coils were tried and have not been switched on again:
    Coil #0 at device: PowerControl(id=2, title=module) - hypervisor: node-2
Found matches are:
    Hypervisor: node-2 - match: 0
    Hypervisor: node-1 - match: 2
Initialization has finished.
)"));
}

// The walk leaves a reserve off, and a tracker beside it takes that for an off on purpose.
TEST_F(InitNodesCommand, ATrackerBesideTheWalkDoesNotResetTheReserveThatItLeavesOff) {
    settings.SETTINGS_TRACKER.loop_time = Seconds(0.5);
    wire("node-1", bmc, 1);
    cloud.wire("node-1");
    NodeManager::update_one(support::make_node("node-1"), {set(&Node::is_reserved, true)});
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));

    ASSERT_EQ(run_command({"n", "y"}, {"--exclude", "node-2,node-3"}), 0);

    ASSERT_TRUE(tracker.logs("Skip down handler. Last action for \"node-1\" was - init."));
    EXPECT_EQ(support::bmc_changes(1).back(), "off");
    EXPECT_EQ(bmc.state(1), POWER_OFF);
}

// The cables of node-1 and node-2 were swapped after their default links were stored. What the walk
// finds replaces those links and becomes each node's default, the history of each off goes to the
// node that the stored link names, before the switching, and node-1's power-off then switches
// node-1 off.
TEST_F(InitNodesCommand, SwappedCablesAreStoredAsFoundAndThenSwitchTheRightHost) {
    wire("node-1", bmc, 1);
    wire("node-2", module, 0);
    cloud.wire("node-1");
    DraviksManager::create(support::make_node("node-1"), PowerControlManager::get_instance(2),
                           {.port = "0"});
    DraviksManager::create(support::make_node("node-2"), PowerControlManager::get_instance(1),
                           {.port = "1"});

    ASSERT_EQ(run_command({"n"}, {"--unattended", "--hypervisors", "node-1,node-2"}), 0);

    EXPECT_THAT(links(), ElementsAre("node-1 bmc:1", "node-2 module:0"));
    EXPECT_THAT(screen, HasSubstr(R"(They replace these links:
    Hypervisor: node-2 - coil: 1 at control: PowerControl(id=1, title=bmc)
    Hypervisor: node-1 - coil: 0 at control: PowerControl(id=2, title=module)
Initialization has finished.
)"));
    EXPECT_THAT(support::history_of(node_named("node-2")), ElementsAre("init", "power_on"));
    EXPECT_EQ(NodeManager::power_off(node_named("node-1")), POWER_OFF);
    EXPECT_TRUE(
        support::eventually([&] { return cloud.nova.hypervisors.find("node-1").state == "down"; }));
    EXPECT_EQ(module.state(0), POWER_ON);
    EXPECT_EQ(cloud.nova.hypervisors.find("node-2").state, "up");
}

TEST_F(InitNodesCommand, WaysOut) {
    wire("node-1", bmc, 1);
    wire("node-2", module, 0);
    const std::string farewell = "No changes were made. Exiting now.\n";
    const std::string stopped_by_q =
        "ERROR " + logger_of_init_nodes + " [-] Stopped by the answer q.\n";
    struct Case {
        Answers answers;
        int status;
        std::string last_words;
        std::size_t links;
    };
    const std::vector<Case> cases{
        {{support::CTRL_C}, 1, "(e/a/d/[n])?\n->", 0},
        {{"n", "q"}, 1, stopped_by_q, 0},
        {{"n", "n", support::CTRL_C, support::CTRL_C}, 1, "were be found\n" + farewell, 0},
        {{"n", "y", support::CTRL_D}, 1, "answer was awaited.\n", 1},
        {{"n", "y", "q"}, 1, stopped_by_q, 1},
        {{"d", "y", "y", "y", "y", "y", "y", "n"}, 1, "add some devices first.\n" + farewell, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.last_words);

        EXPECT_EQ(run_command(each.answers, {"--hypervisors", "node-1,node-2"}), each.status);

        EXPECT_THAT(text::replace_all(screen, "^C", ""), EndsWith(each.last_words));
        EXPECT_EQ(links().size(), each.links);
        EXPECT_EQ(std::pair(bmc.state(1), module.state(0)), std::pair(POWER_ON, POWER_ON));
    }
    EXPECT_EQ(NodeManager::count(), 2);
}

// The lab's own ping, by which a host answers only while it runs, and each BMC wired to its host.
TEST_F(InitNodesCommand, AWalkOnTheLabMatchesEachHostToItsBmc) {
    programs.add("ping", format("exec {} \"$@\"", support::source_path("tools/lab/bin/ping")));
    PowerControlManager::remove(PowerControlManager::get_instance(2));
    PowerControlManager::remove(PowerControlManager::get_instance(3));
    const LabDevice bmc_2 = LabDevice::bmc(2);
    const LabDevice bmc_3 = LabDevice::bmc(3);
    store(bmc_2, "bmc-2");
    store(bmc_3, "bmc-3");
    for (const char* host : {"node-1", "node-2", "node-3"}) {
        cloud.wire(host);
    }

    EXPECT_EQ(run_command({"n"}, {"--unattended"}), 0);

    EXPECT_THAT(links(), ElementsAre("node-1 bmc:1", "node-2 bmc-2:1", "node-3 bmc-3:1"));
    EXPECT_THAT(screen, EndsWith(R"(Found matches are:
    Hypervisor: node-1 - match: 1
    Hypervisor: node-2 - match: 1
    Hypervisor: node-3 - match: 1
Initialization has finished.
)"));
    EXPECT_EQ(std::tuple(bmc.state(1), bmc_2.state(1), bmc_3.state(1)),
              std::tuple(POWER_ON, POWER_ON, POWER_ON));
    EXPECT_TRUE(support::eventually(
        [&] {
            return std::ranges::all_of(cloud.nova.hypervisors.list(),
                                       [](const auto& each) { return each.state == "up"; });
        },
        std::chrono::seconds(90)));
}

// An empty variable, say, is no list of hosts: it would have every coil tried. A typo, or a short
// name for a hypervisor that the compute service names in full, would have its coil left off.
TEST_F(InitNodesCommand, AnOptionThatNamesNoHypervisorIsRefusedBeforeAnythingIsStored) {
    wire("node-1", bmc, 1);
    constexpr const char* unknown = "{0}: {1} is none of the compute service's hypervisors.\n";
    const std::vector<std::tuple<const char*, const char*, std::string>> cases{
        {"--hypervisors", "", "--hypervisors names no host.\n"},
        {"--exclude", " , ", "--exclude names no host.\n"},
        {"--hypervisors", "node-l,node-2", format(unknown, "--hypervisors", "node-l")},
        {"--exclude", "node-1,node-3.lab.test", format(unknown, "--exclude", "node-3.lab.test")},
    };
    for (const auto& [option, list, words] : cases) {
        SCOPED_TRACE(format("{} '{}'", option, list));

        EXPECT_EQ(run_command({"n"}, {option, list}), EX_USAGE);

        EXPECT_EQ(screen, words);
    }
    EXPECT_EQ(NodeManager::count(), 0);
    EXPECT_EQ(bmc.state(1), POWER_ON);
}

// node-1 is not watched, so its coil goes off without a match.
TEST_F(InitNodesCommand, AWalkThatLeavesACoilOffEndsWithAFailureThatSaysSo) {
    wire("node-1", bmc, 1);
    wire("node-2", module, 0);

    EXPECT_EQ(run_command({"n", "y", "y"}, {"--hypervisors", "node-2"}), 1);

    EXPECT_THAT(screen, HasSubstr(R"(
These coils were tried and have not been switched on again:
    Coil #1 at device: PowerControl(id=1, title=bmc) - no match
Found matches are:
    Hypervisor: node-2 - match: 0
)"));
    EXPECT_THAT(screen, EndsWith("ERROR " + logger_of_init_nodes +
                                 " [-] Initialization has finished, but has left coils off.\n"));
    EXPECT_THAT(links(), ElementsAre("node-2 module:0"));
    EXPECT_EQ(std::pair(bmc.state(1), module.state(0)), std::pair(POWER_OFF, POWER_ON));
}

// node-1's BMC takes the off without effect ("stuck"). What went down then could not be told from
// the load of the coil, so the walk switches it on again and goes on at once. Only if the BMC also
// refuses that (from 5 s after node-2's first ping, while the off awaits its state) is the coil
// listed as left off. The walk's checks of the hosts go on while the off awaits its state.
TEST_F(InitNodesCommand, ACoilWhoseOffIsNotConfirmedIsNotWatchedAndIsSwitchedOnAgain) {
    wire("node-1", bmc, 1);
    wire("node-2", module, 0);
    const support::BmcFault stuck(1, "stuck");
    const std::string denying = support::lab::variable("LAB_IPMI_DIR") + "/node-1/denying";
    const std::shared_ptr<void> cleared(nullptr, [&](void*) { std::filesystem::remove(denying); });
    const std::string coil = "Coil #1 at device: PowerControl\\(id=1, title=bmc\\)";
    struct Case {
        std::string on_second_ping;
        std::string outcome;
        bool is_listed;
    };
    const std::vector<Case> cases{
        {":;", coil + " has been switched on again\\.\n", false},
        {format("(sleep 5; touch {}) &", denying),
         coil + " was not switched on: [^\n]+\nIt may be off, now or later\\.\n", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.on_second_ping);
        std::filesystem::remove(folder / "pings");
        programs.add("ping", format(R"sh(echo >>{0}; [ "$(wc -l <{0})" != 2 ] || {{ {1} }}
            exec curl -sf --noproxy '*' {2}/$last)sh",
                                    folder / "pings", each.on_second_ping, network.url()));

        ASSERT_EQ(run_command({"n", "y", "y", "q"}, {"--hypervisors", "node-1,node-2"}), 1);

        EXPECT_THAT(screen, testing::ContainsRegex(
                                "(Check method availability started for: [^\n]+\n)+"
                                "[^\n]+ did not become power_off within 30 s\n" +
                                coil + " is not watched, as its off was not confirmed: [^\n]+\n" +
                                "([^\n]+WARNING[^\n]+\n)?" + each.outcome +
                                "We are going to shutdown coil: Coil #0 at "));
        EXPECT_THAT(screen, Not(HasSubstr("New retry")));
        EXPECT_EQ(screen.find("title=bmc) - no match\n") != std::string::npos, each.is_listed);
        EXPECT_THAT(links(), ElementsAre("node-2 module:0"));
        EXPECT_EQ(bmc.state(1), POWER_ON);
        DraviksManager::drop();
        std::filesystem::remove(denying);
        bmc.set(1, POWER_ON);
        module.set(0, POWER_ON);
    }
}

// However the run ends once node-1 is matched, it says what it switched and stored, and then why
// it ends.
TEST_F(InitNodesCommand, TheLastWordsSayWhatWasDoneAndThenWhyTheRunEnds) {
    wire("node-1", bmc, 1);
    wire("node-2", module, 0);
    const auto on_ping = [&](int count, std::string_view act) {
        programs.add("ping", format(R"sh(echo >>{0}; [ "$(wc -l <{0})" != {1} ] || {2}
            exec curl -sf --noproxy '*' {3}/$last)sh",
                                    folder / "pings", count, act, network.url()));
    };
    const std::string denying = support::lab::variable("LAB_IPMI_DIR") + "/node-1/denying";
    const std::shared_ptr<void> cleared(nullptr, [&](void*) { std::filesystem::remove(denying); });
    struct Case {
        std::function<void()> arrange;
        Answers answers;
        std::string shown;
        std::string reason;
    };
    const std::string matched = "Found matches are:\n    Hypervisor: node-1 - match: 1\n";
    const std::vector<Case> cases{
        {[] {}, {"n", "y", support::CTRL_D}, matched, "answer was awaited.\n"},
        // The fifth ping is node-2's, before the module's coil 0 is switched.
        {[&] { on_ping(5, "kill -TERM $PPID"); },
         {"n", "y", "y"},
         matched,
         "Stopped by SIGTERM.\n"},
        // The third is node-1's, found down: its BMC then refuses to switch it on.
        {[&] { on_ping(3, "touch " + denying); },
         {"n", "y", "q"},
         "on again:\n    Coil #1 at device: PowerControl(id=1, title=bmc) - hypervisor: node-1\n" +
             matched,
         "title=bmc) was not switched on: bad completion code\n"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.reason);
        std::filesystem::remove(folder / "pings");
        each.arrange();

        EXPECT_EQ(run_command(each.answers, {"--hypervisors", "node-1,node-2"}), 1);

        EXPECT_THAT(screen, HasSubstr(each.shown));
        EXPECT_THAT(screen, EndsWith(each.reason));
        EXPECT_THAT(screen, Not(HasSubstr("No changes were made. Exiting now.")));
        EXPECT_THAT(links(), ElementsAre("node-1 bmc:1"));
        DraviksManager::drop();
        std::filesystem::remove(denying);
        bmc.set(1, POWER_ON);
    }
}

TEST_F(InitNodes, TwoHostsOnOneCoilEndTheWalkAfterTheEarlierMatchIsRestored) {
    plug("a", bmc, 1);
    plug("b", module, 0);
    plug("c", module, 0);

    EXPECT_THAT([&] { walk({}, unattended); },
                Raises<InitializationStopped>("Found too much hypervisors that were shut down."));

    EXPECT_THAT(links(), ElementsAre("a bmc:1"));
    EXPECT_THAT(bmc.coils_on(), ElementsAre(1));
    EXPECT_THAT(module.coils_on(), ElementsAre(1));
    EXPECT_THAT(screen,
                EndsWith("on again:\n    Coil #0 at device: PowerControl(id=2, title=module) - no "
                         "match\nFound matches are:\n    Hypervisor: a - match: 1\n"));
}

TEST_F(InitNodes, AHostThatIsDownIsNeverMatchedAndNoCoilIsSwitchedOffForItAlone) {
    plug("down", board, 7);
    plug("b", module, 0);
    board.set(7, POWER_OFF);

    EXPECT_THAT(
        [&] {
            walk({"y", "y", "y", "q"});
        },
        Raises<InitializationStopped>("Stopped by the answer q."));

    EXPECT_THAT(links(), ElementsAre("b module:0"));
    EXPECT_THAT(module.coils_on(), ElementsAre(0, 1));
    EXPECT_THAT(screen, HasSubstr("Hypervisor \"down\" does not answer"));
}

TEST_F(InitNodes, AHostWithoutANodeIsNotAnnouncedAsAMatch) {
    plug("a", module, 0);
    time.on_sleep = [](Seconds /*length*/) {  // While the BMC's coil is watched.
        NodeManager::drop(col(&Node::name) == "a");
    };

    EXPECT_THAT([&] { walk({}, unattended); },
                Raises<InitializationStopped>("No matches: coil -> hypervisor were be found"));

    EXPECT_THAT(screen, HasSubstr("Error while searching match Coil #0 at device: "
                                  "PowerControl(id=2, title=module) with any hypervisor. "
                                  "Hypervisor a has no node.\n"));
    EXPECT_THAT(screen, Not(HasSubstr("Found a match")));
}

TEST_F(InitNodes, AHostWithoutAnAddressIsStoredWithoutOneAndNeverMatched) {
    plug("a", bmc, 1);
    hypervisors.push_back(Hypervisor{"id-b", "b", ""});

    walk_leaving_coils_off({}, unattended);

    EXPECT_THAT(links(), ElementsAre("a bmc:1"));
    EXPECT_TRUE(node::IPAddressesManager::get_many(
                    {.filters = col(&IpAddress::node_id) == node_named("b").id})
                    .empty());
}

TEST_F(InitNodes, TheHistoryOfAMatchIsThatOfTheNodeThatGetsTheLink) {
    plug("a", bmc, 1);
    support::make_node("a");
    const Node former = support::make_node("former-a", {.hypervisor_id = "id-a"});

    walk({}, unattended);

    EXPECT_THAT(links(), ElementsAre("a bmc:1"));
    EXPECT_THAT(support::history_of(node_named("a")), ElementsAre("init", "power_on"));
    EXPECT_THAT(support::history_of(former), ElementsAre());
}

TEST_F(InitNodes, CtrlCDuringAPingMatchesNothingAndPassesOverThatDevice) {
    plug("a", board, 1);
    toolkit::interrupt::catch_signals();
    // The second ping is the first after the switch.
    programs.add("ping",
                 format(R"sh(echo >>{0}; [ "$(wc -l <{0})" != 2 ] || {{ kill -INT $PPID; exit 1; }}
        exec curl -sf --noproxy '*' {1}/$last)sh",
                        folder / "pings", network.url()));

    walk_leaving_coils_off({"n", "y", "y"});

    EXPECT_THAT(links(), ElementsAre("a board:1"));
    EXPECT_THAT(module.coils_on(), ElementsAre(1));
    EXPECT_THAT(screen,
                HasSubstr("Coil #0 at device: PowerControl(id=2, title=module) - no match"));
}

// A BMC that refuses the off was sent nothing: its coil is neither watched nor listed as tried.
TEST_F(InitNodes, ACoilWhoseOffTheDeviceRefusedIsNotListedAsTried) {
    plug("a", board, 1);
    const support::BmcFault denying(1, "denying");

    walk_leaving_coils_off({}, unattended);

    EXPECT_THAT(screen, HasSubstr("title=bmc) with any hypervisor. bad completion code."));
    EXPECT_THAT(screen, Not(HasSubstr("is not watched")));
    EXPECT_THAT(screen, Not(HasSubstr("title=bmc) - no match")));
    EXPECT_THAT(links(), ElementsAre("a board:1"));
    EXPECT_EQ(bmc.state(1), POWER_ON);
}

// Ctrl-C while the BMC has yet to carry out the off: the coil may go off later, and would pass for
// the load of the next one watched, so it is switched on again first.
TEST_F(InitNodes, ACoilAbandonedWithItsOffUnconfirmedIsSwitchedOnBeforeAnotherIsWatched) {
    plug("a", board, 1);
    const support::BmcFault slow(1, "slow", "3");
    toolkit::interrupt::catch_signals();
    time.on_sleep = [raised = false](Seconds /*length*/) mutable {
        if (!std::exchange(raised, true)) {
            std::raise(SIGINT);
        }
    };

    walk_leaving_coils_off({}, unattended);

    const std::size_t abandoned =
        screen.find("title=bmc) is abandoned: its off was sent, not confirmed.");
    EXPECT_NE(abandoned, std::string::npos);
    EXPECT_LT(abandoned, screen.find("We are going to shutdown coil: Coil #0 at device: "
                                     "PowerControl(id=2, title=module)"));
    EXPECT_THAT(links(), ElementsAre("a board:1"));
    std::this_thread::sleep_for(
        std::chrono::seconds(5));  // Past the BMC's delay, after which the off would land.
    EXPECT_EQ(bmc.state(1), POWER_ON);
}

TEST_F(InitNodes, CtrlCDuringAWaitEndsItsLine) {
    plug("a", board, 1);
    toolkit::interrupt::catch_signals();
    time.on_sleep = [](Seconds /*length*/) { std::raise(SIGINT); };

    walk_leaving_coils_off({"n", "y", "y"});

    EXPECT_THAT(screen, testing::ContainsRegex("off\" started\\. \\[\\.+\nWe are going to shut"));
    EXPECT_THAT(links(), ElementsAre("a board:1"));
}

TEST_F(InitNodes, SigtermEndsTheWalkAndRestoresItsMatches) {
    plug("a", bmc, 1);
    plug("b", board, 1);
    toolkit::interrupt::catch_signals();
    time.on_sleep = [](Seconds /*length*/) { std::raise(SIGTERM); };

    EXPECT_THAT([&] { walk({}, unattended); },
                Raises<InitializationStopped>("Stopped by SIGTERM."));

    EXPECT_THAT(links(), ElementsAre("a bmc:1"));
    EXPECT_THAT(bmc.coils_on(), ElementsAre(1));
}

// What the walk finds replaces the links that held its coils or its nodes on one device. The off
// of a coil that a stored link names goes to that node's history, and goes again with the link
// once that node's host is seen to stay up.
TEST_F(InitNodes, CablesSwappedOnOneDeviceAreStoredAsFoundAndThenSwitchTheRightHost) {
    plug("a", module, 0);
    plug("b", module, 1);
    const PowerControl stored = PowerControlManager::get_instance(2);
    DraviksManager::create(support::make_node("a"), stored, {.port = "1"});
    DraviksManager::create(support::make_node("b"), stored, {.port = "0"});

    walk_leaving_coils_off({}, unattended);

    EXPECT_THAT(links(), ElementsAre("a module:0", "b module:1"));
    EXPECT_THAT(screen, HasSubstr(R"(They replace these links:
    Hypervisor: b - coil: 0 at control: PowerControl(id=2, title=module)
    Hypervisor: a - coil: 1 at control: PowerControl(id=2, title=module)
)"));
    EXPECT_THAT(support::history_of(node_named("a")), ElementsAre("init", "power_on"));
    EXPECT_THAT(support::history_of(node_named("b")), ElementsAre("init", "power_on"));
    EXPECT_EQ(NodeManager::power_off(node_named("a")), POWER_OFF);
    EXPECT_THAT(module.coils_on(), ElementsAre(1));
}

// The host runs on through the off of its default link's coil, and is found on another device.
TEST_F(InitNodes, ALinkWhoseCoilWentOffUnderARunningHostGoesAndItsMatchBecomesTheDefault) {
    plug("a", module, 0);
    DraviksManager::create(support::make_node("a"), PowerControlManager::get_instance(1),
                           {.port = "1", .is_default = true});

    walk_leaving_coils_off({}, unattended);

    EXPECT_THAT(links(), ElementsAre("a module:0"));
    EXPECT_TRUE(NodeManager::get_default_node_device(node_named("a")).is_default);
    EXPECT_THAT(screen, HasSubstr(R"(They replace these links:
    Hypervisor: a - coil: 1 at control: PowerControl(id=1, title=bmc)
)"));
    EXPECT_THAT(support::history_of(node_named("a")), ElementsAre("init", "power_on"));
    EXPECT_EQ(NodeManager::power_off(node_named("a")), POWER_OFF);
    EXPECT_EQ(module.state(0), POWER_OFF);
}

// The host was moved from the board to its BMC, which the walk meets first: the board's link stays,
// but only as a way to switch it that is not the default.
TEST_F(InitNodes, AProvedLinkBecomesTheDefaultInPlaceOfOneOnAnotherDevice) {
    plug("a", bmc, 1);
    board.set(3, POWER_ON);
    DraviksManager::create(support::make_node("a"), PowerControlManager::get_instance(3),
                           {.port = "3", .is_default = true});

    walk({}, unattended);

    EXPECT_THAT(links(), ElementsAre("a board:3", "a bmc:1"));
    EXPECT_EQ(NodeManager::get_default_node_device(node_named("a")).control_title(), "bmc");
    EXPECT_THAT(screen, HasSubstr(R"(They replace these links:
    Hypervisor: a - coil: 3 at control: PowerControl(id=3, title=board) (kept, no longer the default)
Initialization has finished.
)"));
    EXPECT_EQ(NodeManager::power_off(node_named("a")), POWER_OFF);
    EXPECT_EQ(std::pair(bmc.state(1), board.state(3)), std::pair(POWER_OFF, POWER_ON));
}

TEST_F(InitNodes, AFailedSwitchOnDoesNotLeaveTheLaterHostsOff) {
    plug("a", bmc, 1);
    plug("b", module, 0);
    plug("c", board, 2);
    support::TcpRelay cable(static_cast<int>(*module.control.port_number));
    PowerControlManager::update_one(2, {set(&PowerControl::port_number, cable.port())});
    DraviksManager::create(support::make_node("former"), PowerControlManager::get_instance(1),
                           {.port = "1"});
    time.on_sleep = [&](Seconds /*length*/) { cable.cut(); };  // At the board's idle coil 1.
    const Answers answers{"y", "y", "n", "n", "n", "n", "n", "n", "n", "y", "y"};

    EXPECT_THROW(walk(answers), InitializationStopped);

    EXPECT_THAT(links(), ElementsAre("a bmc:1", "b module:0", "c board:2"));
    EXPECT_EQ(std::tuple(bmc.state(1), module.state(0), board.state(2)),
              std::tuple(POWER_ON, POWER_OFF, POWER_ON));
    EXPECT_THAT(screen, HasSubstr("title=module) - hypervisor: b\n"));

    DraviksManager::drop();
    cable.restore();
    module.set(0, POWER_ON);

    EXPECT_THAT([&] { walk(answers); },
                Raises<InitializationStopped>(
                    "Coil #0 at device: PowerControl(id=2, title=module) was not switched on."));
    EXPECT_THAT(screen, Not(HasSubstr("\nInitialization has finished.")));
}

}  // namespace
}  // namespace kestro_dravik::node_initialization
