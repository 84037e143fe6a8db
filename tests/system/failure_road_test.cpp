// A failed host, from the tracker to the worker, through the real programs, on the lab's cloud and
// BMCs. node-2 fails: its BMC is wired to it. node-3 is the reserve, and node-1 its neighbour.
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "kestro_dravik/host/tasks.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/power_control/manager.hpp"
#include "kestro_dravik/workers/nodes_tracker/handling.hpp"
#include "support/api.hpp"
#include "support/database.hpp"
#include "support/lab.hpp"
#include "support/lab_cloud.hpp"
#include "support/log_capture.hpp"
#include "support/nodes.hpp"
#include "support/peers.hpp"
#include "support/power_devices.hpp"
#include "support/program.hpp"
#include "support/queued_tasks.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

using namespace std::literals;
using support::occurrences;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr auto patience = 180s;

struct FailureRoad : support::DatabaseTest {
    explicit FailureRoad(support::Backend backend = support::Backend::sqlite)
        : support::DatabaseTest(backend) {
        settings.use_lab_keystone();
        settings.SETTINGS_TRACKER.loop_time = Seconds(0.5);
        settings.HOST_RESTART_TIMEOUT = Seconds(5);
        failing_bmc.set(1, POWER_ON);
        support::make_node("node-1", {.hypervisor_id = hypervisor_id("node-1")});
        support::make_linked_node("node-2", failing_bmc.control, 1,
                                  {.hypervisor_id = hypervisor_id("node-2")});
        support::make_linked_node("node-3", spare_bmc.control, 1,
                                  {.hypervisor_id = hypervisor_id("node-3"), .is_reserved = true});
        lab.wire("node-2");
    }

    std::string hypervisor_id(const std::string& host) const {
        return lab.nova.hypervisors.find(host).id;
    }

    std::vector<std::string> boot_servers() {
        return {lab.boot_server("node-2"), lab.boot_server("node-2")};
    }

    bool all_run_elsewhere(const std::vector<std::string>& servers) const {
        return support::eventually(
            [&] {
                return std::ranges::all_of(servers, [&](const std::string& id) {
                    const kestro_client::Server server = lab.nova.servers.get(id);
                    return server.status == "ACTIVE" && server.host != "node-2";
                });
            },
            patience);
    }

    bool journals(std::size_t entries) const {
        return support::eventually(
            [&] { return static_cast<std::size_t>(JournalManager::count()) >= entries; }, patience);
    }

    // Gives the servers of node-2, which is dead, once they are evacuated.
    void expect_handled_once(const std::vector<std::string>& servers) {
        EXPECT_TRUE(all_run_elsewhere(servers));
        ASSERT_TRUE(journals(6));
        EXPECT_THAT(support::journal(),
                    ElementsAre("node-2 dravik.node_down_handler_started", "node-2 dravik.reset",
                                "node-3 dravik.power_on", "node-3 dravik.move_from_reserve",
                                "node-2 dravik.evacuate", "node-2 dravik.evacuate_host"));
    }

    // Exactly one reset, at most one reserve node started, one evacuation, and the servers ACTIVE
    // elsewhere, whichever tracker did what.
    void expect_one_handling(const std::vector<std::string>& servers) const {
        EXPECT_TRUE(all_run_elsewhere(servers));
        ASSERT_TRUE(journals_entry("node-2 dravik.evacuate_host"));
        const std::vector<std::string> entries = support::journal();
        EXPECT_EQ(std::ranges::count(entries, "node-2 dravik.reset"), 1);
        EXPECT_LE(std::ranges::count(entries, "node-3 dravik.power_on"), 1);
        EXPECT_EQ(std::ranges::count(entries, "node-2 dravik.evacuate"), 1);
    }

    // Waits for the journal to end so.
    bool journal_ends_with(const std::vector<std::string>& entries) const {
        return support::eventually(
            [&] {
                const std::vector<std::string> all = support::journal();
                return all.size() >= entries.size() &&
                       std::equal(entries.rbegin(), entries.rend(), all.rbegin());
            },
            patience);
    }

    bool journals_entry(const std::string& entry) const {
        return support::eventually(
            [&] { return testing::Value(support::journal(), Contains(entry)); }, patience);
    }

    void disable(const std::string& host) {
        lab.enable_afterwards(host);
        lab.nova.services.disable(lab.nova.services.list({.host = host}).at(0).id);
    }

    // The host came back after its reset: each server is rebooted, and nothing is evacuated.
    void expect_rebooted_after_the_reset(const std::vector<std::string>& servers) {
        ASSERT_TRUE(support::eventually(
            [&] {
                return std::ranges::all_of(servers, [&](const std::string& id) {
                    return testing::Value(actions_on(id), Contains("reboot"));
                });
            },
            patience));
        EXPECT_THAT(support::journal(),
                    ElementsAre("node-2 dravik.node_down_handler_started", "node-2 dravik.reset"));
        EXPECT_THAT(queue.take(), IsEmpty());
    }

    std::vector<std::string> actions_on(const std::string& server) const {
        const Json listed = lab.get("compute", "/servers/" + server + "/os-instance-actions");
        std::vector<std::string> actions;
        for (const Json& action : listed.at("instanceActions")) {
            actions.push_back(action.at("action"));
        }
        return actions;
    }

    support::LabDevice failing_bmc = support::LabDevice::bmc(2);
    support::LabDevice spare_bmc = support::LabDevice::bmc(3);
    support::LabCloud lab;  // After the BMCs, so that it unwires node-2 before they are reset.
    support::QueuedTasks queue{settings};
};

TEST_F(FailureRoad, AHostThatStaysDeadIsResetAndReplacedAndItsServersMove) {
    const auto servers = boot_servers();
    const support::RunningProgram worker({"kestro-dravik-worker"});
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));

    lab.kill_host("node-2");

    expect_handled_once(servers);
    EXPECT_EQ(support::bmc_changes(2).back(), "reset");
    EXPECT_EQ(spare_bmc.state(1), POWER_ON);
}

TEST_F(FailureRoad, AHostThatComesBackAfterItsResetHasItsServersRebooted) {
    settings.HOST_RESTART_TIMEOUT = Seconds(40);
    const auto servers = boot_servers();
    const support::RunningProgram worker({"kestro-dravik-worker"});
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));

    lab.host_down("node-2");

    expect_rebooted_after_the_reset(servers);
    EXPECT_EQ(spare_bmc.state(1), POWER_OFF);
    EXPECT_EQ(lab.nova.servers.get(servers[0]).host, "node-2");
}

// The reserve's BMC starts it only after the wait: it has left the reserve all the same, and runs.
TEST_F(FailureRoad, AReserveNodeThatStartsAfterTheWaitHasLeftTheReserve) {
    const support::BmcFault late(3, "slow", "35");
    const auto servers = boot_servers();
    const support::RunningProgram worker({"kestro-dravik-worker"});
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));

    lab.kill_host("node-2");
    // Past the BMC's wait, and waited for, so that no late power-on lands in the next test.
    ASSERT_TRUE(support::eventually([&] { return spare_bmc.state(1) == POWER_ON; }, patience));
    EXPECT_THAT(tracker.log(), HasSubstr("Hypervisor \"node-3\" stays out of the reserve: The "
                                         "power-on was sent, not confirmed"));
    EXPECT_TRUE(all_run_elsewhere(servers));

    EXPECT_FALSE(node::NodeManager::get_one(col(&Node::name) == "node-3").is_reserved == true);
    EXPECT_TRUE(support::eventually(
        [&] { return lab.nova.hypervisors.find("node-3").state == "up"; }, patience));
    // Its start was not confirmed when it was journaled.
    EXPECT_THAT(support::journal(), testing::IsSupersetOf({"node-3 dravik.power_on failed",
                                                           "node-3 dravik.move_from_reserve"}));
}

// The reserve's BMC acknowledges the power-on and never carries it out. The node has left the
// reserve, as it may start yet, but neither the journal nor the tracker calls it started.
TEST_F(FailureRoad, AReserveNodeWhosePowerOnIsNeverCarriedOutIsNotCalledStarted) {
    node::NodeManager::update_one(node::NodeManager::get_one(col(&Node::name) == "node-1"),
                                  {set(&Node::power_state, POWER_ON)});
    const support::BmcFault stuck(3, "stuck");
    const auto servers = boot_servers();
    const support::RunningProgram worker({"kestro-dravik-worker"});
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));

    lab.kill_host("node-2");

    EXPECT_TRUE(all_run_elsewhere(servers));
    ASSERT_TRUE(journals(6));
    EXPECT_THAT(support::journal(),
                ElementsAre("node-2 dravik.node_down_handler_started", "node-2 dravik.reset",
                            "node-3 dravik.power_on failed", "node-3 dravik.move_from_reserve",
                            "node-2 dravik.evacuate", "node-2 dravik.evacuate_host"));
    EXPECT_THAT(JournalManager::get_one(col(&JournalEntry::action) == "dravik.power_on").message,
                testing::Optional(HasSubstr("was sent, not confirmed")));
    EXPECT_FALSE(node::NodeManager::get_one(col(&Node::name) == "node-3").is_reserved == true);
    EXPECT_EQ(spare_bmc.state(1), POWER_OFF);
    EXPECT_THAT(tracker.log(), HasSubstr("The power-on of reserved hypervisor \"node-3\" was "
                                         "sent, not confirmed: it is awaited all the same."));
    EXPECT_THAT(tracker.log(), Not(HasSubstr("Reserved hypervisor started")));
}

TEST_F(FailureRoad, AnEvacuationOutlivesOurBrokerAndAKilledWorker) {
    support::TcpRelay broker(settings.RABBIT_QUEUES.PORT);
    settings.RABBIT_QUEUES.PORT = broker.port();
    const auto servers = boot_servers();
    support::RunningProgram killed_worker({"kestro-dravik-worker"});
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));

    broker.cut();
    lab.kill_host("node-2");
    ASSERT_TRUE(journals_entry("node-2 dravik.evacuate failed"));
    broker.restore();

    ASSERT_TRUE(killed_worker.logs("Asking to evacuate server", patience));
    killed_worker.kill();
    const support::RunningProgram worker({"kestro-dravik-worker"});

    EXPECT_TRUE(all_run_elsewhere(servers));
    ASSERT_TRUE(support::eventually(
        [] {
            const std::vector<std::string> entries = support::journal();
            return !entries.empty() && entries.back() == "node-2 dravik.evacuate_host";
        },
        patience));
    const std::vector<std::string> entries = support::journal();
    EXPECT_THAT(entries, Contains("node-2 dravik.reset").Times(1));
    EXPECT_THAT(entries, Contains("node-3 dravik.power_on").Times(1));
    EXPECT_THAT(std::vector(entries.end() - 2, entries.end()),
                ElementsAre("node-2 dravik.evacuate", "node-2 dravik.evacuate_host"));
}

// The reserve node never boots, and once it has left the reserve it is a second host down.
TEST_F(FailureRoad, TheReserveNodeThatARepeatFindsDownDoesNotVetoTheFailureItWasStartedFor) {
    settings.MAX_DOWN_HOSTS = 1;
    settings.TIMEOUT_RESERV_NODE_UP = 1;
    support::TcpRelay broker(settings.RABBIT_QUEUES.PORT);
    settings.RABBIT_QUEUES.PORT = broker.port();
    lab.host_down("node-3");
    const auto servers = boot_servers();
    const support::RunningProgram worker({"kestro-dravik-worker"});
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));

    broker.cut();
    lab.kill_host("node-2");
    ASSERT_TRUE(journals_entry("node-2 dravik.evacuate failed"));
    broker.restore();

    EXPECT_TRUE(all_run_elsewhere(servers));
    EXPECT_TRUE(journal_ends_with({"node-2 dravik.evacuate", "node-2 dravik.evacuate_host"}));
    EXPECT_THAT(support::journal(), Contains("node-3 dravik.move_from_reserve").Times(1));
    EXPECT_THAT(tracker.log(), Not(HasSubstr("left alone for now")));
}

TEST_F(FailureRoad, AnEvacuationThatFindsNoRoomIsTriedAgainUntilThereIs) {
    for (const char* host : {"node-1", "node-3"}) {
        disable(host);
    }
    const auto servers = boot_servers();
    const support::RunningProgram worker({"kestro-dravik-worker"});
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));

    lab.kill_host("node-2");
    ASSERT_TRUE(worker.logs("Trying again in 30 s", patience));
    EXPECT_THAT(worker.log(), HasSubstr("No valid host"));
    lab.nova.services.enable(lab.nova.services.list({.host = "node-1"}).at(0).id);

    EXPECT_TRUE(all_run_elsewhere(servers));
    EXPECT_TRUE(journal_ends_with({"node-2 dravik.evacuate", "node-2 dravik.evacuate_host"}));
    EXPECT_EQ(JournalManager::get_many().back().message, "Servers evacuated: 2");
}

// The tracker's token has expired by the time that a worker takes up the evacuation.
TEST_F(FailureRoad, AnEvacuationQueuedLongerThanItsTokenLivesRunsAsTheServiceUser) {
    constexpr int token_life = 30;
    lab.shorten_token_life(token_life);
    const auto servers = boot_servers();
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));

    lab.kill_host("node-2");
    ASSERT_TRUE(journals_entry("node-2 dravik.evacuate"));
    std::this_thread::sleep_for(std::chrono::seconds(token_life + 5));
    const support::RunningProgram worker({"kestro-dravik-worker"});

    EXPECT_TRUE(all_run_elsewhere(servers));
    EXPECT_TRUE(journal_ends_with({"node-2 dravik.evacuate", "node-2 dravik.evacuate_host"}));
    EXPECT_THAT(worker.log(), HasSubstr("token of a task has expired"));
}

TEST_F(FailureRoad, AHostThatComesBackAfterItsEvacuationWasQueuedHasItsServersRebooted) {
    const auto servers = boot_servers();
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));

    lab.kill_host("node-2");
    ASSERT_TRUE(journals_entry("node-2 dravik.evacuate"));
    lab.host_up("node-2");
    ASSERT_TRUE(support::eventually(
        [&] {
            return std::ranges::all_of(servers, [&](const std::string& id) {
                const kestro_client::Server server = lab.nova.servers.get(id);
                return server.status == "ACTIVE" && server.host == "node-2" &&
                       testing::Value(actions_on(id), Contains("reboot"));
            });
        },
        patience));
    const support::RunningProgram worker({"kestro-dravik-worker"});

    EXPECT_TRUE(
        journal_ends_with({"node-2 dravik.evacuate", "node-2 dravik.evacuate_host failed"}));
    for (const std::string& id : servers) {
        EXPECT_THAT(actions_on(id), Contains("reboot").Times(1));
    }
}

TEST_F(FailureRoad, AHostWhoseHypervisorIsNamedInFullFindsTheRoomInItsZone) {
    const kestro_client::Hypervisor hypervisor = lab.add_host_named_in_full();
    ASSERT_EQ(hypervisor.service_host, "node-4");
    const Node failed =
        support::make_node(hypervisor.hypervisor_hostname, {.hypervisor_id = hypervisor.id});
    node::NodeManager::update_one(node::NodeManager::get_one(col(&Node::name) == "node-1"),
                                  {set(&Node::power_state, POWER_ON)});

    EXPECT_THAT(
        node::NodeManager::get_available_node_in_node_zone(failed, lab.nova),
        ElementsAre(testing::Field(&kestro_client::Hypervisor::hypervisor_hostname, "node-1")));
}

// The fourth host's hypervisor is renamed twice, keeping its id and then with a new one, while the
// node syncer runs; its node keeps its link, over which the tracker resets it when it dies.
TEST_F(FailureRoad, AHostWhoseHypervisorIsRenamedKeepsItsNodeAndIsResetOverItsLink) {
    settings.SYNC_NOVA_NODES_TIME = Seconds(1);
    support::LabDevice relay = support::LabDevice::relay_board();
    relay.set(4, POWER_ON);
    const kestro_client::Hypervisor fourth = lab.add_host_named_in_full();
    const Node renamed =
        support::make_linked_node(fourth.hypervisor_hostname, relay.control, 4,
                                  {.hypervisor_id = fourth.id, .power_state = POWER_ON});
    const support::RunningProgram syncer({"kestro-dravik-node-syncer"});
    const auto follows = [&](const kestro_client::Hypervisor& hypervisor) {
        return support::eventually(
            [&] {
                const Node node = node::NodeManager::get_instance(renamed.id);
                return node.name == hypervisor.hypervisor_hostname &&
                       node.hypervisor_id == hypervisor.id;
            },
            patience);
    };

    const auto same_id = lab.rename_hypervisor("node-4", "node-4.renamed.test", true);
    ASSERT_EQ(same_id.id, fourth.id);
    ASSERT_TRUE(follows(same_id));
    const auto new_id = lab.rename_hypervisor("node-4", "node-4.again.test");
    ASSERT_NE(new_id.id, fourth.id);
    ASSERT_TRUE(follows(new_id));
    ASSERT_TRUE(node::NodeManager::find_default_node_device(renamed));

    const std::vector<std::string> servers{lab.boot_server("node-4"), lab.boot_server("node-4")};
    const support::RunningProgram worker({"kestro-dravik-worker"});
    const support::RunningProgram tracker({"kestro-dravik-tracker"});
    ASSERT_TRUE(tracker.logs("Starting node tracker."));
    lab.kill_host("node-4");

    EXPECT_TRUE(support::eventually(
        [&] {
            return std::ranges::all_of(servers, [&](const std::string& id) {
                const kestro_client::Server server = lab.nova.servers.get(id);
                return server.status == "ACTIVE" && server.host != "node-4";
            });
        },
        patience));
    EXPECT_THAT(support::journal(), Contains("node-4.again.test dravik.reset"));
    EXPECT_THAT(support::history_of(renamed), ElementsAre("reset"));
    // A listing taken while Nova swaps the two hypervisors may miss both, and is warned of; no
    // node goes for it.
    EXPECT_THAT(syncer.log(), Not(HasSubstr("ERROR")));
}

// Restarted during the wait after its reset, as by an upgrade: the new process carries the stored
// handling on, rather than taking the host for one that nobody saw fail.
TEST_F(FailureRoad, ATrackerRestartedDuringAHandlingCarriesItOn) {
    settings.HOST_RESTART_TIMEOUT = Seconds(20);
    const auto servers = boot_servers();
    const support::RunningProgram worker({"kestro-dravik-worker"});
    std::optional<support::RunningProgram> tracker(
        std::in_place, toolkit::process::Command{"kestro-dravik-tracker"});
    lab.kill_host("node-2");
    ASSERT_TRUE(tracker->logs("dravik.reset: node=", patience));
    EXPECT_EQ(tracker->stop(), 0);
    tracker.emplace(toolkit::process::Command{"kestro-dravik-tracker"});

    expect_one_handling(servers);
    EXPECT_THAT(tracker->log(), Not(HasSubstr("already down")));
}

// The tracker before this one queued the evacuation and died before it could store that it had:
// this one queues it again, under the handling's id, and the worker runs it once.
TEST_F(FailureRoad, AnEvacuationQueuedByATrackerThatDiedBeforeStoringItRunsOnce) {
    const auto servers = boot_servers();
    lab.kill_host("node-2");
    ASSERT_TRUE(support::eventually(
        [&] { return lab.nova.hypervisors.find("node-2").state == "down"; }, patience));
    const clock::Time long_ago = database_now() - 10min;
    const FailureHandling handling = nodes_tracker::FailureHandlingManager::create(
        {.node_id = node::NodeManager::get_one(col(&Node::name) == "node-2").id,
         .began_by = "a tracker that died",
         .step = FailureStep::reserve_started,
         .reset_at = long_ago,
         .reserve_started_at = long_ago});
    const kestro_client::TokenInfo token = lab.token("dravik");
    host::evacuate_host.delay(
        {.host_name = "node-2",
         .caller = {.token = token.auth_token, .project_id = token.project_id}},
        &host::evacuation_of_failed_host, nodes_tracker::evacuation_id(handling));
    const support::RunningProgram worker({"kestro-dravik-worker"});
    ASSERT_TRUE(all_run_elsewhere(servers));
    ASSERT_TRUE(journals_entry("node-2 dravik.evacuate_host"));

    const support::RunningProgram tracker({"kestro-dravik-tracker"});

    // The tracker stores its step last, and the worker may drop the task before that or after.
    const std::string dropped = "is dropped unrun: it was queued again";
    ASSERT_TRUE(support::eventually(
        [&] {
            const bool worker_answered =
                testing::Value(worker.log(), HasSubstr(dropped)) ||
                std::ranges::count(support::journal(), "node-2 dravik.evacuate_host") > 1;
            return worker_answered && nodes_tracker::FailureHandlingManager::get_one({}).step ==
                                          FailureStep::evacuation_queued;
        },
        patience));
    const std::vector<std::string> entries = support::journal();
    EXPECT_THAT(entries, Contains("node-2 dravik.evacuate_host").Times(1));
    EXPECT_THAT(worker.log(), HasSubstr(dropped));
    EXPECT_THAT(entries, Contains("node-2 dravik.evacuate").Times(1));
    EXPECT_THAT(entries, Not(Contains("node-2 dravik.reset")));
}

// Two trackers on one database, as on two controllers: the second stands by.
struct TwoTrackers : FailureRoad {
    TwoTrackers() { settings.TIMEOUT_RESERV_NODE_UP = 1; }

    // Waits until it logs its role.
    void start(std::optional<support::RunningProgram>& tracker, const std::string& role) const {
        tracker.emplace(toolkit::process::Command{"kestro-dravik-tracker"});
        ASSERT_TRUE(tracker->logs(role));
    }

    std::optional<support::RunningProgram> first;
    std::optional<support::RunningProgram> second;
    const support::RunningProgram worker{{"kestro-dravik-worker"}};
};

TEST_F(TwoTrackers, OneFailureIsHandledOnce) {
    const auto servers = boot_servers();
    start(first, "holds the lease and acts.");
    start(second, "stands by.");

    lab.kill_host("node-2");

    expect_handled_once(servers);
    EXPECT_THAT(second->log(), Not(HasSubstr("node_down_handler_started")));
}

// The active tracker is frozen until its lease has run out, and the standby takes over; the
// frozen one then does nothing when it resumes.
TEST_F(TwoTrackers, AFrozenTrackerIsReplacedAndDoesNothingOnceItResumes) {
    const auto servers = boot_servers();
    start(first, "holds the lease and acts.");
    start(second, "stands by.");

    ::kill(first->id(), SIGSTOP);
    ASSERT_TRUE(
        support::eventually([&] { return second->logs("holds the lease and acts."); }, patience));
    ::kill(first->id(), SIGCONT);
    ASSERT_TRUE(first->logs("stands by"));
    lab.kill_host("node-2");

    expect_handled_once(servers);
    EXPECT_THAT(first->log(), Not(HasSubstr("node_down_handler_started")));
}

// The active tracker stops or dies right after its reset row, while it waits for the host. The
// standby carries the stored handling on: it waits out what is left of the wait, sends no second
// reset, and has the host replaced and evacuated.
struct CarriedOver : TwoTrackers {
    CarriedOver() { settings.HOST_RESTART_TIMEOUT = Seconds(20); }

    void start_both_and_kill_node_2() {
        start(first, "holds the lease and acts.");
        start(second, "stands by.");
        lab.kill_host("node-2");
        ASSERT_TRUE(first->logs("dravik.reset: node=", patience));
    }
};

TEST_F(CarriedOver, AStoppedTrackersHandlingIsTakenOverAtOnce) {
    const auto servers = boot_servers();
    start_both_and_kill_node_2();
    EXPECT_EQ(first->stop(), 0);

    expect_one_handling(servers);
    EXPECT_TRUE(second->logs("is carried on from its step \"reset\"."));
}

// Within the lease's life, three passes and the longest call of 90 s, and a pass.
TEST_F(CarriedOver, AKilledTrackersHandlingIsTakenOverOnceItsLeaseHasRunOut) {
    const auto servers = boot_servers();
    start_both_and_kill_node_2();
    first->kill();

    EXPECT_TRUE(second->logs("holds the lease and acts.", 93s));
    expect_one_handling(servers);
    EXPECT_TRUE(second->logs("is carried on from its step \"reset\"."));
}

// Nova answers nothing from just before the end of the active tracker's wait after its reset, so
// that its next read runs to the client's time-out of 90 s: longer than the rest of the lease's
// life if the lease had to outlast the handling's waits. It is renewed all the while instead: the
// standby stands by, and the holder carries the handling on.
TEST_F(CarriedOver, ANovaThatHangsInTheMiddleOfAHandlingCostsTheHolderNoLease) {
    settings.HOST_RESTART_TIMEOUT = Seconds(60);
    const auto servers = boot_servers();
    start_both_and_kill_node_2();
    std::this_thread::sleep_for(55s);
    lab.freeze_nova_api();
    std::this_thread::sleep_for(100s);
    lab.thaw_nova_api();

    expect_one_handling(servers);
    EXPECT_THAT(second->log(), Not(HasSubstr("holds the lease and acts.")));
}

// The host comes back after the reset, while its tracker is dead: the standby, which sees it up,
// reboots the servers that the reset stopped.
TEST_F(CarriedOver, TheTrackerThatSeesTheHostBackRebootsWhatAnothersResetStopped) {
    settings.HOST_RESTART_TIMEOUT = Seconds(60);
    const auto servers = boot_servers();
    start(first, "holds the lease and acts.");
    start(second, "stands by.");
    lab.host_down("node-2");
    ASSERT_TRUE(first->logs("dravik.reset: node=", patience));
    first->kill();

    expect_rebooted_after_the_reset(servers);
}

// Each veto holds for a while and then ends.
struct HeldBackFailure : FailureRoad {
    using FailureRoad::FailureRoad;

    void start(const std::vector<std::string>& tracker_options = {}) {
        worker.emplace(toolkit::process::Command{"kestro-dravik-worker"});
        toolkit::process::Command command{"kestro-dravik-tracker"};
        command.insert(command.end(), tracker_options.begin(), tracker_options.end());
        tracker.emplace(command);
        ASSERT_TRUE(tracker->logs("Starting node tracker."));
    }

    std::optional<support::RunningProgram> worker;
    std::optional<support::RunningProgram> tracker;
};

TEST_F(HeldBackFailure, NothingIsDoneForAHostSwitchedOffOnPurposeOrForAShortFlap) {
    settings.SETTINGS_TRACKER.mutex = 40;  // Longer than host-up takes.
    const support::RunningApi api;
    start();
    const Secret token = lab.token("admin").auth_token;
    const Node failing = node::NodeManager::get_one(col(&Node::name) == "node-2");

    lab.host_down("node-1");
    lab.host_up("node-1");
    ASSERT_THAT(api.client(token).post(format("/nodes/{}/actions/power-off", failing.id)),
                support::Answers(204));
    ASSERT_TRUE(support::eventually(
        [&] { return lab.nova.hypervisors.find("node-2").state == "down"; }, patience));
    ASSERT_TRUE(support::eventually(
        [&] {
            return tracker->log().find(
                       "Skip down handler. Last action for \"node-2\" was - power_off.") !=
                   std::string::npos;
        },
        patience));

    EXPECT_THAT(support::journal(), ElementsAre("node-2 dravik.node_down_handler_started"));
    EXPECT_EQ(support::bmc_changes(2).back(), "off");
    EXPECT_EQ(spare_bmc.state(1), POWER_OFF);
}

TEST_F(HeldBackFailure, AMassFailureHoldsBackTheHandlingUntilItIsOver) {
    settings.MAX_DOWN_HOSTS = 1;
    settings.SETTINGS_TRACKER.mutex = 20;  // So that both hosts are down when either counts.
    const auto servers = boot_servers();
    start();

    lab.host_down("node-1");
    lab.kill_host("node-2");
    ASSERT_TRUE(tracker->logs("There are 2 hypervisors with state \"down\"", patience));
    EXPECT_THAT(support::journal(), IsEmpty());
    lab.host_up("node-1");

    expect_handled_once(servers);
}

// The reserve node is started for node-2 and never boots; node-1 then dies, its servers moving to
// node-4. Three hypervisors are down, yet two hosts have failed.
TEST_F(HeldBackFailure, AReserveNodeThatIsBootingIsNoFailureOfItsOwn) {
    settings.MAX_DOWN_HOSTS = 2;
    const kestro_client::Hypervisor fourth = lab.add_host_named_in_full();
    support::make_node(fourth.hypervisor_hostname,
                       {.hypervisor_id = fourth.id, .power_state = POWER_ON});
    node::NodeManager::update_one(node::NodeManager::get_one(col(&Node::name) == "node-1"),
                                  {set(&Node::power_state, POWER_ON)});
    lab.host_down("node-3");
    const auto first = boot_servers();
    const std::vector<std::string> second{lab.boot_server("node-1"), lab.boot_server("node-1")};
    start();

    lab.kill_host("node-2");
    ASSERT_TRUE(all_run_elsewhere(first));
    ASSERT_TRUE(journals_entry("node-3 dravik.move_from_reserve"));
    lab.kill_host("node-1");

    EXPECT_TRUE(support::eventually(
        [&] {
            return std::ranges::all_of(second, [&](const std::string& id) {
                const kestro_client::Server server = lab.nova.servers.get(id);
                return server.status == "ACTIVE" && server.host == "node-4";
            });
        },
        patience));
    EXPECT_EQ(lab.nova.hypervisors.find("node-3").state, "down");
    EXPECT_THAT(tracker->log(), Not(HasSubstr("left alone for now")));
}

// node-1 is switched off for maintenance; node-2 then dies, and is the only failure.
TEST_F(HeldBackFailure, AHostSwitchedOffOnPurposeIsNoFailure) {
    settings.MAX_DOWN_HOSTS = 1;
    const support::LabDevice maintained_bmc = support::LabDevice::bmc(1);
    maintained_bmc.set(1, POWER_ON);
    const Node maintained = node::NodeManager::get_one(col(&Node::name) == "node-1");
    node::DraviksManager::create(maintained,
                                 power_control::PowerControlManager::create(maintained_bmc.control),
                                 {.port = "1", .is_default = true});
    lab.wire("node-1");
    const support::RunningApi api;
    const auto servers = boot_servers();
    start();

    ASSERT_THAT(api.client(lab.token("admin").auth_token)
                    .post(format("/nodes/{}/actions/power-off", maintained.id)),
                support::Answers(204));
    ASSERT_TRUE(support::eventually(
        [&] { return lab.nova.hypervisors.find("node-1").state == "down"; }, patience));
    ASSERT_TRUE(
        tracker->logs("Skip down handler. Last action for \"node-1\" was - power_off.", patience));
    lab.kill_host("node-2");

    EXPECT_TRUE(all_run_elsewhere(servers));
    EXPECT_EQ(maintained_bmc.state(1), POWER_OFF);
    EXPECT_THAT(tracker->log(), Not(HasSubstr("left alone for now")));
}

// node-2's host agent, which writes its status file every 100 ms by a clock that is `offset`
// from ours, until it dies and leaves the file as it last wrote it.
class StatusFile {
public:
    explicit StatusFile(const Node& node) {
        node::NodeAvailabilityStorageManager::create(
            {node.id, node::AvailabilityStorageManager::create(
                          {.name = "shared", .controller_path = storage_.path()})
                          .id});
    }

    void write_by(clock::Seconds offset) {
        offset_ = std::chrono::duration_cast<clock::Time::duration>(offset);
        write();
    }

    void keep_writing() {
        writer_ = std::jthread([this](const std::stop_token& dead) {
            while (!dead.stop_requested()) {
                write();
                std::this_thread::sleep_for(100ms);
            }
        });
    }

    void die() { writer_ = {}; }

private:
    // The test's thread and the writer's may both write, and each must rename its own file.
    void write() {
        const std::scoped_lock one_at_a_time(writing_);
        const Json status{{"last_updated", clock::to_iso(clock::now() + offset_.load())},
                          {"instances", {{{"id", "any"}, {"status", "running"}}}}};
        std::filesystem::rename(storage_.write("node-2/status.new", status.dump()),
                                storage_ / "node-2/status");
    }

    support::TemporaryFolder storage_;
    std::atomic<clock::Time::duration> offset_{};
    std::mutex writing_;
    std::jthread writer_;
};

// The host's clock may run behind ours, or keep its local time without a zone west of UTC: what
// shows life is that the file moves on.
TEST_F(HeldBackFailure, AStatusFileThatMovesOnHoldsBackTheHandlingWhateverTheHostsClock) {
    settings.EXTRA_AVAILABILITY_CHECK = {.CHECK_ENABLED = true, .ATTEMPTS = 1};
    StatusFile status(node::NodeManager::get_one(col(&Node::name) == "node-2"));
    status.keep_writing();
    const auto servers = boot_servers();
    start();

    lab.kill_host("node-2");
    for (const std::chrono::seconds offset : {0s, -120s, -20s, -18000s}) {
        status.write_by(offset);
        const auto vetoes = [&] { return occurrences(tracker->log(), "Hypervisor is alive."); };
        const std::size_t before = vetoes();
        ASSERT_TRUE(support::eventually([&] { return vetoes() >= before + 2; }, patience))
            << offset.count();
        EXPECT_THAT(support::journal(), IsEmpty()) << offset.count();
    }
    status.die();

    expect_handled_once(servers);
}

// A dead host whose file says an hour ahead of our clock, as one that keeps UTC+1 without a zone.
TEST_F(HeldBackFailure, AStatusFileAheadOfOurClockProvesNothing) {
    settings.EXTRA_AVAILABILITY_CHECK = {.CHECK_ENABLED = true, .ATTEMPTS = 2, .DELAY = 1s};
    StatusFile status(node::NodeManager::get_one(col(&Node::name) == "node-2"));
    status.write_by(1h);
    const auto servers = boot_servers();
    start();

    lab.kill_host("node-2");

    expect_handled_once(servers);
    EXPECT_THAT(tracker->log(),
                HasSubstr("ERROR kestro_dravik.workers.nodes_tracker.state_handlers "
                          "[-] Hypervisor \"node-2\" wrote a status time ahead of"));
    EXPECT_EQ(occurrences(tracker->log(), "Hypervisor is alive."), 0U);
}

// Our database's clock holds the times of the rows: a step of it moves them as these moves do.
void shift_history_of(const Node& node, clock::Seconds step) {
    for (const PowerControlHistory& row : node::PowerControlHistoryManager::list_actions(node)) {
        node::PowerControlHistoryManager::update_one(
            row, {set(&PowerControlHistory::created_at,
                      *row.created_at + std::chrono::duration_cast<clock::Time::duration>(step))});
    }
}

// A reset that nobody waits for, dated an hour ahead, as after a step of the clock back.
TEST_F(HeldBackFailure, AResetDatedInTheFutureHoldsTheFailureBackForTheRestartTimeoutAtMost) {
    const Node failing = node::NodeManager::get_one(col(&Node::name) == "node-2");
    node::PowerControlHistoryManager::create({.node_id = failing.id, .action = RESET});
    shift_history_of(failing, 1h);
    const auto servers = boot_servers();
    start();

    lab.kill_host("node-2");

    expect_handled_once(servers);
    EXPECT_EQ(occurrences(tracker->log(), "Hypervisor \"node-2\" is down and held back until "),
              1U);
}

// Hosts switched off through this system, by an operator who may switch them on again by hand.
struct SwitchedOff : HeldBackFailure {
    explicit SwitchedOff(support::Backend backend = support::Backend::sqlite)
        : HeldBackFailure(backend) {
        settings.HOST_OFF_LISTED_UP_TIME = Seconds(20);
    }

    bool is_listed(const std::string& state) const {
        return support::eventually(
            [&] { return lab.nova.hypervisors.find("node-2").state == state; }, patience);
    }

    bool tracker_logs(const std::string& text) const { return tracker->logs(text, patience); }

    support::ApiAnswer post(const std::string& path, support::ApiClient::Body body = {}) const {
        return api->client(token).post(path, std::move(body));
    }

    std::string node_route(const std::string& action) const {
        return format("/nodes/{}/actions/{}", failing.id, action);
    }

    std::optional<support::RunningApi> api{std::in_place};
    Secret token = lab.token("admin").auth_token;
    Node failing = node::NodeManager::get_one(col(&Node::name) == "node-2");
};

// The restart timeout outlasts the off, the host's return and its death, as in the old way of
// telling.
TEST_F(SwitchedOff, AnOffEndsWhenTheHostIsSeenToRunAgainAndItsNextFailureIsHandled) {
    settings.HOST_RESTART_TIMEOUT = Seconds(60);
    settings.HOST_OFF_LISTED_UP_TIME = Seconds(600);
    const auto servers = boot_servers();
    start();

    ASSERT_THAT(post(node_route("power-off")), support::Answers(204));
    ASSERT_TRUE(is_listed("down"));
    failing_bmc.set(1, POWER_ON);
    ASSERT_TRUE(is_listed("up"));
    ASSERT_TRUE(tracker_logs("Host \"node-2\" is no longer off on purpose: it was seen down after "
                             "it was switched off, and is up again."));
    lab.kill_host("node-2");

    EXPECT_TRUE(all_run_elsewhere(servers));
}

// The coil route is an off like any other, and a tracker that starts while the host is still
// listed up keeps it: the host is neither reset nor replaced when it is listed down.
TEST_F(SwitchedOff, ACoilSwitchedOffAndARestartedTrackerLeaveTheHostOff) {
    const auto servers = boot_servers();
    start();

    ASSERT_THAT(post(format("/power-controls/{}/actions/power-off", failing_bmc.control.id),
                     Json{{"coil", 1}}),
                support::Answers(204));
    tracker->stop();  // As its unit is restarted: the lease is handed over at once.
    tracker.emplace(toolkit::process::Command{"kestro-dravik-tracker"});
    ASSERT_TRUE(is_listed("down"));
    ASSERT_TRUE(tracker_logs("Skip down handler. Last action for \"node-2\" was - power_off."));

    EXPECT_EQ(support::bmc_changes(2).back(), "off");
    EXPECT_EQ(spare_bmc.state(1), POWER_OFF);
    EXPECT_THAT(queue.take(), IsEmpty());
    EXPECT_EQ(lab.nova.servers.get(servers[0]).host, "node-2");
}

// Neither the killed API nor the halt that never ended switched the host off, so its death is
// a failure like any other.
TEST_F(SwitchedOff, AnOffThatNeverTookEffectDoesNotHideTheHostsDeath) {
    const auto servers = boot_servers();
    start();
    {
        const support::BmcFault stuck(2, "stuck");
        std::jthread request([&] {
            try {
                post(node_route("power-off"));
            } catch (const std::exception&) {  // The API is killed under it.
            }
        });
        ASSERT_TRUE(api->logs("Power off hypervisor: Node(id="));
        std::this_thread::sleep_for(1s);
        api->kill();
    }
    ASSERT_THAT(support::history_of(failing), ElementsAre("power_off unconfirmed"));
    ASSERT_TRUE(tracker_logs("Host \"node-2\" is no longer off on purpose: the compute service "
                             "still lists it up"));

    support::LabSshHost ssh(settings);
    ssh.control.login = "dying";
    node::DraviksManager::create(failing, power_control::PowerControlManager::create(ssh.control),
                                 {.port = "1", .is_default = true});
    api.emplace();
    EXPECT_THAT(post(node_route("power-off")),
                support::Refuses(400, HasSubstr("The power-off was sent, not confirmed")));
    EXPECT_THAT(support::history_of(failing),
                ElementsAre("power_off inactive unconfirmed", "power_off unconfirmed"));

    lab.kill_host("node-2");
    EXPECT_TRUE(all_run_elsewhere(servers));
    EXPECT_TRUE(tracker_logs("Host \"node-2\" is down and its port reads on, and no device "
                             "confirmed its power_off: it is handled as a failure."));
}

// node-2 is powered by a relay of the module, which echoes the off at once and opens the relay
// only 40 s later. The host runs on, so the off was sent and not confirmed, and the host's death
// meanwhile is a failure; the reset, echoed alike, supersedes the off.
TEST_F(SwitchedOff, AnOffThatTheModuleEchoesAndCarriesOutLateDoesNotHideTheHostsDeath) {
    settings.HOST_OFF_LISTED_UP_TIME = Seconds(120);  // Only the port tells that the off failed.
    const support::LabDevice module = support::LabDevice::relay_module();
    module.set(2, POWER_ON);
    const support::DeviceFile wired("modbus", "coil-2", "node-2");
    node::DraviksManager::create(failing,
                                 power_control::PowerControlManager::create(module.control),
                                 {.port = "2", .is_default = true});
    const auto servers = boot_servers();
    start();
    const support::DeviceFile late("modbus", "slow", "40");

    EXPECT_THAT(post(node_route("power-off")),
                support::Refuses(400, HasSubstr("The power-off was sent, not confirmed")));
    EXPECT_THAT(support::history_of(failing), ElementsAre("power_off unconfirmed"));
    EXPECT_EQ(module.state(2), POWER_ON);
    lab.kill_host("node-2");

    EXPECT_TRUE(all_run_elsewhere(servers));
    EXPECT_THAT(tracker->log(), HasSubstr("Host \"node-2\" is down and its port reads on, and no "
                                          "device confirmed its power_off: it is handled as a "
                                          "failure."));
    ASSERT_TRUE(journals(6));
    EXPECT_THAT(support::journal(),
                ElementsAre("node-2 dravik.node_down_handler_started", "node-2 dravik.reset failed",
                            "node-3 dravik.power_on", "node-3 dravik.move_from_reserve",
                            "node-2 dravik.evacuate", "node-2 dravik.evacuate_host"));
    EXPECT_THAT(support::history_of(failing),
                ElementsAre("power_off inactive unconfirmed", "reset unconfirmed"));
}

// The BMC carries the off out and then tells nothing of it: the answer is a failure, but the host
// may well be off, so the off stands. The tracker, held still meanwhile, first sees the host down
// after the answer.
TEST_F(SwitchedOff, AnOffWhoseReadBackIsRefusedLeavesTheHostOff) {
    start({"--debug"});
    // Held still before its first look, the tracker would find the host down at once, which
    // is no change of state and so no failure to skip.
    ASSERT_TRUE(tracker->logs("Dravik done ticking..."));
    {
        const support::BmcFault blind(2, "blind");
        ::kill(tracker->id(), SIGSTOP);
        const int status = post(node_route("power-off")).status;
        ::kill(tracker->id(), SIGCONT);
        EXPECT_EQ(status, 400);
        ASSERT_TRUE(is_listed("down"));
        ASSERT_TRUE(tracker_logs("Skip down handler. Last action for \"node-2\" was - power_off."));
    }

    EXPECT_THAT(support::history_of(failing), ElementsAre("power_off unconfirmed"));
    EXPECT_EQ(support::bmc_changes(2).back(), "off");
    EXPECT_EQ(spare_bmc.state(1), POWER_OFF);
    EXPECT_THAT(support::journal(), ElementsAre("node-2 dravik.node_down_handler_started"));
}

// The BMC carries the off out after the wait: the answer says that it was sent, the off stands,
// and the host that goes down with it is left alone.
TEST_F(SwitchedOff, AnOffThatTheBmcCarriesOutAfterTheWaitStands) {
    settings.HOST_OFF_LISTED_UP_TIME = Seconds(120);  // Longer than the BMC is late.
    const auto servers = boot_servers();
    start();
    {
        const support::BmcFault late(2, "slow", "35");
        EXPECT_THAT(post(node_route("power-off")),
                    support::Refuses(400, HasSubstr("The power-off was sent, not confirmed")));
        EXPECT_THAT(support::history_of(failing), ElementsAre("power_off unconfirmed"));
        ASSERT_TRUE(is_listed("down"));
    }
    ASSERT_TRUE(tracker_logs("Host \"node-2\" is down and stays off on purpose: its port reads "
                             "off."));

    EXPECT_EQ(support::bmc_changes(2).back(), "off");
    EXPECT_EQ(spare_bmc.state(1), POWER_OFF);
    EXPECT_THAT(support::journal(), ElementsAre("node-2 dravik.node_down_handler_started"));
    EXPECT_EQ(lab.nova.servers.get(servers[0]).host, "node-2");
}

// A BMC that answers nothing is sent nothing: no off stands, and the host's death is a failure.
TEST_F(SwitchedOff, AnOffThatWasNeverSentLeavesNoRowAndTheDeathIsAFailure) {
    const auto servers = boot_servers();
    start();
    {
        const support::BmcFault refusing(2, "refusing");
        EXPECT_EQ(post(node_route("power-off")).status, 400);
    }
    EXPECT_THAT(support::history_of(failing), IsEmpty());

    lab.kill_host("node-2");
    expect_handled_once(servers);
}

// However its host is spelt, node-2's BMC has one record, and that record stays with node-2.
TEST_F(SwitchedOff, ASecondRecordOfABmcAndAMoveOfALinkedOneAreRefused) {
    const PowerControl& bmc = failing_bmc.control;
    const Json second{{"power_control",
                       {{"control_type", bmc.control_type},
                        {"protocol_type", bmc.protocol_type},
                        {"host", "localhost"},
                        {"port_number", bmc.port_number},
                        {"login", bmc.login},
                        {"password", *bmc.password.reveal()}}}};
    EXPECT_THAT(post("/power-controls/", second),
                support::Refuses(409, format("Power control with id {} is already at "
                                             "127.0.0.1:{} (ipmi).",
                                             bmc.id, bmc.port_number)));
    const Json moved{{"power_control", {{"port_number", support::lab::port("LAB_IPMI_PORT_1")}}}};
    EXPECT_THAT(api->client(token).put(format("/power-controls/{}", bmc.id), moved),
                support::Refuses(409, HasSubstr("is linked to nodes node-2")));

    EXPECT_EQ(power_control::PowerControlManager::count(), 2);
    EXPECT_EQ(lab.nova.hypervisors.find("node-2").state, "up");
}

// The off's row is dated ten minutes back, as after a step of our clock forward or as by an API
// whose clock is behind: the host is still listed up for the compute service's usual lag.
TEST_F(SwitchedOff, AnOffDatedLongAgoStandsWhileTheHostIsListedUpForItsUsualLag) {
    const auto servers = boot_servers();
    start();

    ASSERT_THAT(post(node_route("power-off")), support::Answers(204));
    shift_history_of(failing, -600s);
    ASSERT_TRUE(is_listed("down"));
    ASSERT_TRUE(tracker_logs("Skip down handler. Last action for \"node-2\" was - power_off."));

    EXPECT_EQ(occurrences(tracker->log(), "is no longer off on purpose"), 0U);
    EXPECT_EQ(support::bmc_changes(2).back(), "off");
    EXPECT_THAT(support::history_of(failing), ElementsAre("power_off"));
    EXPECT_THAT(support::journal(), ElementsAre("node-2 dravik.node_down_handler_started"));
    EXPECT_EQ(lab.nova.servers.get(servers[0]).host, "node-2");
}

// The off is sent once and fails when the BMC is late; the power-on waits for it and decides.
TEST_F(SwitchedOff, ASlowBmcsOffThatAPowerOnFollowsLeavesTheHostOn) {
    const std::size_t changes = support::bmc_changes(2).size();
    start();
    const support::BmcFault slow(2, "slow", "35");
    std::optional<support::ApiAnswer> off;
    std::jthread request([&] { off = post(node_route("power-off")); });
    ASSERT_TRUE(api->logs("Power off hypervisor: Node(id="));
    std::this_thread::sleep_for(2s);

    EXPECT_THAT(post(node_route("power-on")), support::Answers(204));
    request.join();
    EXPECT_EQ(off->status, 400);
    std::this_thread::sleep_for(40s);

    EXPECT_EQ(support::bmc_changes(2).size(), changes);
    EXPECT_EQ(lab.nova.hypervisors.find("node-2").state, "up");
    // The power-on waited for the off's turn and then found the host running, so it holds back
    // none of its failures; the off may meanwhile have ended as the host stayed listed up.
    EXPECT_THAT(support::history_of(failing),
                ElementsAre(testing::StartsWith("power_off"), "power_on inactive"));
    EXPECT_THAT(support::journal(), IsEmpty());
}

// Our database is on the lab's MariaDB, which dies as by a crash while BMCs work on commands.
struct DatabaseLost : SwitchedOff {
    DatabaseLost() : SwitchedOff(support::Backend::mariadb) {}

    // Until it goes; the server is started again whatever became of the test.
    struct Outage {
        Outage() { support::lab::cloud({"stop", "mariadb", "KILL"}); }
        Outage(const Outage&) = delete;
        Outage& operator=(const Outage&) = delete;
        ~Outage() { support::lab::cloud({"start", "mariadb"}); }
    };

    Node spare = node::NodeManager::get_one(col(&Node::name) == "node-3");
};

// The database dies 1.5 s into an off through the API and into the power-on of the reserve node
// for a failure, before either BMC has switched; both switch within the wait. What the devices
// answered stands although it cannot be recorded: the off is answered as done, and the reserve node
// stays out of the reserve. Their rows stay unconfirmed, which keeps the tracker reading the ports.
TEST_F(DatabaseLost, AfterTheCommandsWereSentChangesNoAnswer) {
    const support::LogCapture log;
    const support::BmcFault slow_off(2, "slow", "5");
    const support::BmcFault slow_on(3, "slow", "5");
    std::optional<Outage> outage;
    std::optional<support::ApiAnswer> off;
    std::jthread request([&] { off = post(node_route("power-off")); });
    std::optional<node::StartedReserve> started;
    std::string start_error;
    std::jthread reserve_start([&] {
        try {
            started = node::NodeManager::start_up_reserved_node(failing);
        } catch (const std::exception& error) {
            start_error = error.what();
        }
    });
    ASSERT_TRUE(support::eventually([&] {
        return !support::history_of(failing).empty() && !support::history_of(spare).empty();
    }));
    std::this_thread::sleep_for(1500ms);
    outage.emplace();

    request.join();
    const std::string unrecorded_on =
        format("The outcome of the power_on of node {} is not recorded: ", spare.id);
    EXPECT_TRUE(support::eventually([&] {
        return testing::Value(log.errors(), Contains(testing::StartsWith(unrecorded_on)));
    }));
    outage.reset();
    reserve_start.join();

    EXPECT_THAT(*off, support::Answers(204));
    EXPECT_THAT(
        api->log(),
        HasSubstr(format("The outcome of the power_off of node {} is not recorded: ", failing.id)));
    EXPECT_EQ(start_error, "");
    EXPECT_FALSE(node::NodeManager::get_instance(spare.id).is_reserved == true);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->node.id, spare.id);
    EXPECT_TRUE(started->is_confirmed);
    EXPECT_EQ(failing_bmc.state(1), POWER_OFF);
    EXPECT_EQ(spare_bmc.state(1), POWER_ON);
    EXPECT_THAT(support::history_of(failing), ElementsAre("power_off unconfirmed"));
    EXPECT_THAT(support::history_of(spare), ElementsAre("power_on unconfirmed"));
    EXPECT_THAT(support::journal(),
                ElementsAre("node-3 dravik.power_on", "node-3 dravik.move_from_reserve"));
}

// Operators who use two API processes at once.
struct TwoApis : SwitchedOff {
    // Each request to its own process, all at once.
    std::vector<int> statuses_at_once(
        const std::vector<std::pair<const support::RunningApi*,
                                    std::function<support::ApiAnswer(const support::ApiClient&)>>>&
            requests) const {
        std::vector<int> statuses(requests.size());
        std::vector<std::jthread> threads;
        for (std::size_t each = 0; each < requests.size(); ++each) {
            threads.emplace_back([&, each] {
                statuses[each] = requests[each].second(requests[each].first->client(token)).status;
            });
        }
        threads.clear();
        return statuses;
    }

    support::RunningApi other;
};

// The BMC carries the off out within the wait: the power-on asked for meanwhile, through the same
// process or another, reads the port only once the off is over, and so starts a boot, which holds
// back the host's failures.
TEST_F(TwoApis, APowerOnAskedDuringAnOffDecidesAfterItThroughEitherProcess) {
    const support::BmcFault slow(2, "slow", "5");
    std::size_t offs = 0;
    for (const support::RunningApi* through : {&*api, &other}) {
        SCOPED_TRACE(through->port());
        std::optional<support::ApiAnswer> off;
        std::jthread request([&] { off = post(node_route("power-off")); });
        ++offs;
        ASSERT_TRUE(support::eventually(
            [&] { return occurrences(api->log(), "Power off hypervisor: Node(id=") == offs; }));
        std::this_thread::sleep_for(1500ms);

        EXPECT_THAT(through->client(token).post(node_route("power-on")), support::Answers(204));
        request.join();
        EXPECT_THAT(*off, support::Answers(204));
        EXPECT_EQ(failing_bmc.state(1), POWER_ON);
    }
    EXPECT_THAT(support::history_of(failing),
                ElementsAre("power_off", "power_on", "power_off", "power_on"));
}

// Whichever process carries out its command last, the newest row of the port is that command's.
TEST_F(TwoApis, AnOffAndAnOnAtOnceLeaveTheNewestRowOfTheCommandCarriedOutLast) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::vector<int> statuses = statuses_at_once(
            {{&*api, [&](const auto& client) { return client.post(node_route("power-off")); }},
             {&other, [&](const auto& client) { return client.post(node_route("power-on")); }}});
        EXPECT_THAT(statuses, testing::Each(204));
        EXPECT_EQ(node::PowerControlHistoryManager::last_action(failing)->action,
                  failing_bmc.state(1));
    }
}

// Each pair asks for one new device through both processes at once; the protocol's default port
// and its port 0 are one device.
TEST_F(TwoApis, OneDeviceCreatedThroughBothAtOnceIsStoredOnce) {
    const auto device = [](std::string_view type, std::string_view protocol, int port) {
        return Json{{"power_control",
                     {{"control_type", type},
                      {"protocol_type", protocol},
                      {"host", "127.0.0.1"},
                      {"port_number", port},
                      {"login", "admin"},
                      {"password", "secret"}}}};
    };
    const auto create = [](const Json& body) {
        return [body](const support::ApiClient& client) {
            return client.post("/power-controls/", body);
        };
    };
    for (int pair = 0; pair < 10; ++pair) {
        SCOPED_TRACE(pair);
        const Json body = device("ET7067", "modbus", 40000 + pair);
        EXPECT_THAT(statuses_at_once({{&*api, create(body)}, {&other, create(body)}}),
                    testing::UnorderedElementsAre(200, 409));
    }
    EXPECT_EQ(power_control::PowerControlManager::count(), 12);

    EXPECT_EQ(post("/power-controls/", device("DaenetIP2", "snmp", 0)).status, 200);
    EXPECT_THAT(other.client(token).post("/power-controls/", device("DaenetIP2", "snmp", 161)),
                support::Refuses(409, HasSubstr(":161 (snmp).")));
}

}  // namespace
}  // namespace kestro_dravik
