// The scheduled tasks, each loaded as its module, against the lab's cloud, our API and worker and
// the lab's BMC, under a real trust.
#include <csignal>
#include <future>

#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/scheduler_tasks/tasks.hpp"
#include "support/api.hpp"
#include "support/catalog_entry.hpp"
#include "support/fake_drs.hpp"
#include "support/lab_cloud.hpp"
#include "support/log_capture.hpp"
#include "support/nodes.hpp"
#include "support/power_devices.hpp"
#include "support/program.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"
#include "toolkit/task_queue/inspection.hpp"

namespace kestro_client::tasks {

void PrintTo(const Result& result, std::ostream* stream) {
    *stream << toolkit::dump_json(Json::array({result.message, result.success}));
}

}  // namespace kestro_client::tasks

namespace kestro_dravik::scheduler_tasks {
namespace {

using namespace std::literals;
using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

// The id at the end of a message "... with id: ID."
std::string id_in(const std::string& message) {
    const auto start = message.rfind(": ") + 2;
    return message.substr(start, message.size() - start - 1);
}

// The tasks' runs, in the module of each.
class TaskRunner {
public:
    explicit TaskRunner(std::string trust) : trust_(std::move(trust)) {}

    Result operator()(const std::string& unique_code, Json kwargs,
                      Json args = Json::array()) const {
        kwargs["trust_id"] = trust_;
        for (const auto& entry_point : entry_points()) {
            if (entry_point.name == unique_code) {
                return load_module(entry_point)
                    .run({.args = std::move(args), .kwargs = std::move(kwargs)});
            }
        }
        throw std::runtime_error("No module for " + unique_code);
    }

private:
    std::string trust_;
};

struct ScheduledTasks : testing::Test {
    ScheduledTasks() { settings.use_lab_keystone(); }

    // Once the service has done what it was asked.
    std::string status_of(const std::string& server_id) const {
        std::string status;
        EXPECT_TRUE(support::eventually(
            [&] {
                const kestro_client::Server server = lab.nova.servers.get(server_id);
                status = server.status;
                return !server.task_state;
            },
            90s));
        return status;
    }

    bool is_gone(const std::string& target) const {
        try {
            lab.get("volumev3", target);
            return false;
        } catch (const kestro_client::ClientException& error) {
            return error.status() == 404;
        }
    }

    // Waits for a copy to be ready, and deletes it.
    Json settle(const std::string& target) {
        Json copy;
        EXPECT_TRUE(support::eventually(
            [&] {
                copy = lab.get("volumev3", target).front();
                return copy.at("status") != "creating";
            },
            90s));
        lab.call("volumev3", "DELETE", target, nullptr);
        EXPECT_TRUE(support::eventually([&] { return is_gone(target); }, 90s));
        return copy;
    }

    support::TestSettings settings;
    support::LabCloud lab;
    const std::string trust = lab.create_trust();
    const TaskRunner run{trust};
    const support::LogCapture log;
};

TEST_F(ScheduledTasks, ServerTasksHaveTheComputeServiceActAndReportByName) {
    const std::string id = lab.boot_server("node-2");
    const std::string name = lab.nova.servers.get(id).name;
    const Json server = {{"object_id", id}};

    struct Step {
        const char* unique_code;
        const char* done;
        const char* status;
    };
    for (const Step& step :
         {Step{"server_stop", "stopped", "SHUTOFF"}, Step{"server_start", "started", "ACTIVE"},
          Step{"server_pause", "paused", "PAUSED"}, Step{"server_unpause", "unpaused", "ACTIVE"},
          Step{"server_suspend", "suspended", "SUSPENDED"},
          Step{"server_resume", "resumed", "ACTIVE"},
          Step{"server_shelve", "shelved", "SHELVED_OFFLOADED"},
          Step{"server_unshelve", "unshelved", "ACTIVE"}}) {
        EXPECT_EQ(run(step.unique_code, server),
                  (Result{format("Instance \"{}\" is successfully {}.", name, step.done), true}));
        EXPECT_EQ(status_of(id), step.status) << step.unique_code;
    }
    EXPECT_EQ(run("server_reboot", server, {"SOFT", "HARD"}),
              (Result{format("Instance \"{}\" is successfully rebooted.", name), true}));
    EXPECT_EQ(status_of(id), "ACTIVE");

    const Result refused = run("server_start", server);
    EXPECT_THAT(refused.message, StartsWith(format("Unable to start instance \"{}\": ", name)));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(run("server_stop", {{"object_id", "unknown"}}),
              (Result{"Instance with id \"unknown\" is not found.", false}));

    const std::string image_id = lab.get("image", "/images?name=blank").at("images").at(0).at("id");
    EXPECT_EQ(run("server_rebuild",
                  {{"object_id", id}, {"image_id", image_id}, {"action_password", "pw-9f3e"}}),
              (Result{"Instance is successfully rebuilt.", true}));
    EXPECT_EQ(status_of(id), "ACTIVE");
    EXPECT_THAT(run("server_rebuild",
                    {{"object_id", id}, {"image_id", "unknown"}, {"action_password", "pw-9f3e"}})
                    .message,
                StartsWith("Unable to rebuild instance because of error : "));
    EXPECT_THAT(log.text(), testing::Not(HasSubstr("pw-9f3e")));

    // Through the console, which shows the task's own records.
    const auto imaging = support::run_program(
        {"kestro-dravik", "task", "run", "server_create_image", "--debug"},
        {.input = toolkit::dump_json(Json{{"object_id", id}, {"trust_id", trust}})});
    EXPECT_THAT(imaging.error,
                HasSubstr(format(" DEBUG kestro_dravik.scheduler_tasks.server_create_image [-] "
                                 "create image for instance, with name = \"{}\".",
                                 name)));
    const Json pair = Json::parse(imaging.output);
    const Result imaged{pair.at(0), pair.at(1)};
    ASSERT_TRUE(imaged.success) << imaged.message;
    const std::string image = id_in(imaged.message);
    const Json made = lab.get("image", "/images/" + image);
    lab.call("image", "DELETE", "/images/" + image, nullptr);
    EXPECT_THAT(
        made.at("name").get<std::string>(),
        MatchesRegex(name + "_20[0-9][0-9]-[01][0-9]-[0-3][0-9]_[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"));
    EXPECT_EQ(imaged.message,
              format("Successfully created image \"{}\" for instance \"{}\" with id: {}.",
                     made.at("name").get<std::string>(), name, image));
    EXPECT_EQ(made.at("image_type"), "image");
}

TEST_F(ScheduledTasks, VolumeTasksAskForACopyNamedAfterTheVolumeAndTheTime) {
    const std::string id = lab.create_volume();
    const std::string name = lab.get("volumev3", "/volumes/" + id).at("volume").at("name");
    const Json volume = {{"object_id", id}, {"timetable_id", 42}};

    const Result snapshot = run("volume_snapshot", volume);
    ASSERT_TRUE(snapshot.success) << snapshot.message;
    const Json snapshot_made = settle("/snapshots/" + id_in(snapshot.message));
    const Result backup = run("volume_backup", volume);
    ASSERT_TRUE(backup.success) << backup.message;
    const Json backup_made = settle("/backups/" + id_in(backup.message));

    for (const Json& made : {snapshot_made, backup_made}) {
        EXPECT_THAT(made.at("name").get<std::string>(), StartsWith(name + "_20"));
        EXPECT_EQ(made.at("description"), "Object creation was initiated by the task with id: 42");
        EXPECT_EQ(made.at("status"), "available");
    }
    EXPECT_EQ(snapshot.message,
              format("Successfully created snapshot \"{}\" for volume \"{}\" with id: {}.",
                     snapshot_made.at("name").get<std::string>(), name,
                     snapshot_made.at("id").get<std::string>()));
    EXPECT_THAT(log.messages(support::LogCapture::Level::debug),
                testing::IsSupersetOf({format("Creating volume snapshot \"{}\".",
                                              snapshot_made.at("name").get<std::string>()),
                                       format("Creating volume backup \"{}\".",
                                              backup_made.at("name").get<std::string>())}));
    EXPECT_EQ(run("volume_backup", {{"object_id", "unknown"}}),
              (Result{"Volume with id \"unknown\" is not found.", false}));
}

TEST_F(ScheduledTasks, AnAttachedVolumeIsSnapshottedByForceButNotBackedUp) {
    const std::string id = lab.create_volume();  // Deleted after the server, which holds it.
    const std::string server = lab.boot_server("node-1");
    lab.call("compute", "POST", format("/servers/{}/os-volume_attachments", server),
             {{"volumeAttachment", {{"volumeId", id}}}});
    ASSERT_TRUE(support::eventually(
        [&] { return lab.get("volumev3", "/volumes/" + id).at("volume").at("status") == "in-use"; },
        90s));

    const Result snapshot = run("volume_snapshot", {{"object_id", id}});
    ASSERT_TRUE(snapshot.success) << snapshot.message;
    settle("/snapshots/" + id_in(snapshot.message));
    EXPECT_THAT(log.messages(support::LogCapture::Level::debug),
                testing::Contains(testing::MatchesRegex(
                    "Forcing to create a snapshot \".+\" from attached volume\\.")));
    const Result backup = run("volume_backup", {{"object_id", id}});
    EXPECT_THAT(backup.message, StartsWith("Unable to create backup for volume \""));
    EXPECT_FALSE(backup.success);
}

struct OwnApiTasks : support::DatabaseTest {
    // Before the programs start with these settings.
    bool use_the_lab() {
        settings.use_lab_keystone();
        settings.use_lab_broker();
        settings.DRS = drs.settings();
        lab.enable_afterwards("node-3");
        bmc.set(1, POWER_ON);
        return true;
    }

    // The outcome that the worker has journaled of its task that does `action`.
    std::string outcome(const std::string& action = "dravik.shut_down_host") {
        std::optional<JournalEntry> entry;
        if (!support::eventually(
                [&] {
                    return entry = JournalManager::find_one(col(&JournalEntry::action) == action);
                },
                90s)) {
            return "nothing was journaled";
        }
        return format("{}: {}", entry->success ? "done" : "failed", entry->message);
    }

    // A run of the console's, stopped after a minute as a scheduling product stops a run.
    Result run_in_console(const std::string& unique_code, Json kwargs) const {
        kwargs["trust_id"] = trust;
        const toolkit::process::Result ran =
            support::run_program({"kestro-dravik", "task", "run", unique_code},
                                 {.input = toolkit::dump_json(kwargs), .timeout = 60s});
        if (ran.timed_out) {
            return {"stopped after a minute", false};
        }
        const Json pair = Json::parse(ran.output);
        return {pair.at(0), pair.at(1)};
    }

    support::LabCloud lab;
    support::LabDevice bmc = support::LabDevice::bmc(3);
    support::FakeDrs drs{{2}};
    const bool lab_is_used = use_the_lab();
    const Node node = support::make_linked_node(
        "node-3", bmc.control, 1, {.hypervisor_id = lab.nova.hypervisors.find("node-3").id});
    support::RunningApi api;
    support::RunningProgram worker{{"kestro-dravik-worker"}};
    const support::CatalogEntry entry{settings, api.url()};
    const std::string trust = lab.create_trust();
    const TaskRunner run{trust};
    const Json subject = {{"object_id", node.id}};
};

TEST_F(OwnApiTasks, NodesAggregatesServersAndHostsAreActedOnThroughTheApi) {
    EXPECT_EQ(
        run("node_power_off", subject),
        (Result{format("Successfully powered off node \"{0}\" with id \"{0}\".", node.id), true}));
    EXPECT_EQ(bmc.state(1), POWER_OFF);
    EXPECT_EQ(
        run("node_power_on", subject),
        (Result{format("Successfully powered on node \"{0}\" with id \"{0}\".", node.id), true}));
    EXPECT_EQ(bmc.state(1), POWER_ON);
    EXPECT_EQ(run("node_power_on", {{"object_id", 999999}}),
              (Result{"Unable to power on node with id \"999999\": Couldn't find host with id "
                      "999999..",
                      false}));

    EXPECT_EQ(run("aggregate_audit", {{"object_id", 2}, {"auto_apply", true}}),
              (Result{"Successfully audit executed for aggregate with id=\"2\".", true}));
    EXPECT_THAT(drs.audits(), testing::ElementsAre(support::FakeDrs::Audit{2, true}));
    EXPECT_FALSE(run("aggregate_audit", {{"object_id", 1}}).success);

    const std::string server = lab.boot_server("node-2");
    lab.call("compute", "POST", "/servers/" + server + "/action",
             {{"os-resetState", {{"state", "error"}}}});
    EXPECT_EQ(run("server_recover", {{"object_id", server}}),
              (Result{format("Instance \"{}\" is successfully recovered.", server), true}));
    EXPECT_EQ(outcome("dravik.recover_server"),
              format("done: Server {} is reset to active and rebooted", server));
    EXPECT_TRUE(
        support::eventually([&] { return lab.nova.servers.get(server).status == "ACTIVE"; }, 90s));
    EXPECT_EQ(run("server_recover", {{"object_id", "unknown"}}),
              (Result{"Unable to recover instance \"unknown\": Instance with id \"unknown\" is "
                      "not found..",
                      false}));

    lab.wire("node-3");
    EXPECT_EQ(
        run("host_shutdown", {{"object_id", node.id}, {"allow_off_vm", true}}),
        (Result{format("Successfully hypervisor id=\"{}\" shutdown is done.", node.id), true}));
    EXPECT_EQ(support::bmc_changes(3).back(), "off");
    EXPECT_EQ(outcome(), "done: Switched off");
}

// The task waits for the worker, which here refuses: the servers may be neither moved nor stopped.
TEST_F(OwnApiTasks, AShutdownIsReportedAsTheWorkerEndedIt) {
    lab.boot_server("node-2");
    support::LabDevice busy_bmc = support::LabDevice::bmc(2);
    busy_bmc.set(1, POWER_ON);
    const Node busy = support::make_linked_node(
        "node-2", busy_bmc.control, 1, {.hypervisor_id = lab.nova.hypervisors.find("node-2").id});

    const Result refused = run("host_shutdown", {{"object_id", busy.id}});

    EXPECT_FALSE(refused.success);
    EXPECT_THAT(refused.message,
                AllOf(StartsWith(format("Unable to shutdown hypervisor id=\"{}\": ", busy.id)),
                      HasSubstr("Servers are running that may be neither moved nor stopped")));
    EXPECT_EQ(busy_bmc.state(1), POWER_ON);
}

// While the worker is away the console's runs give up, and the worker that comes back drops what
// they queued.
TEST_F(OwnApiTasks, WhatARunHasGivenUpOnIsNeverCarriedOut) {
    // Once it serves, it has caught its signals and ends cleanly when stopped.
    ASSERT_TRUE(support::eventually([&] {
        return !toolkit::task_queue::inspect_registered(kestro_client::get_rabbit_broker(settings))
                    .empty();
    }));
    ASSERT_EQ(worker.stop(), 0);
    settings.SCHEDULED_ORDER_TIMEOUT = 3s;
    const std::string server = lab.boot_server("node-2");
    lab.nova.servers.stop(server);
    ASSERT_TRUE(
        support::eventually([&] { return lab.nova.servers.get(server).status == "SHUTOFF"; }, 90s));
    const std::string given_up =
        "the worker had not begun the order within 3 s, and now never will.";

    EXPECT_EQ(
        run_in_console("host_shutdown", subject),
        (Result{format("Unable to shutdown hypervisor id=\"{}\": {}", node.id, given_up), false}));
    EXPECT_EQ(run_in_console("server_recover", {{"object_id", server}}),
              (Result{format("Unable to recover instance \"{}\": {}", server, given_up), false}));

    const support::RunningProgram back({"kestro-dravik-worker"});
    // Once it has dropped or carried out each of them.
    const auto is_done_with = [](const char* task) {
        return ContainsRegex(format("{}\\[[^]]*\\] (is dropped|succeeded|failed)", task));
    };
    EXPECT_TRUE(support::eventually(
        [&] {
            return testing::Value(
                back.log(), AllOf(is_done_with("shut_down_host"), is_done_with("recover_server")));
        },
        90s));
    EXPECT_THAT(back.log(), testing::Not(HasSubstr("started")));
    EXPECT_THAT(back.log(), MatchesRegex("(.*\n)?.*WARNING.*shut_down_host\\[.*\\] is dropped "
                                         "unrun: it expired at .*(\n.*)*"));
    EXPECT_EQ(bmc.state(1), POWER_ON);
    EXPECT_EQ(lab.nova.servers.get(server).status, "SHUTOFF");
    EXPECT_EQ(JournalManager::count(), 0);
}

// The worker, held until shortly before the run's deadline, begins the order then. The console's
// run waits past its deadline for how the worker ends it, and reports that.
TEST_F(OwnApiTasks, AnOrderBegunJustBeforeTheDeadlineIsReportedAsTheWorkerEndedIt) {
    settings.SCHEDULED_ORDER_TIMEOUT = 20s;
    lab.wire("node-3");
    ASSERT_EQ(::kill(worker.id(), SIGSTOP), 0);
    const std::shared_ptr<void> resume(nullptr, [&](void*) { ::kill(worker.id(), SIGCONT); });
    auto shutdown = std::async(std::launch::async, [&] {
        return run_in_console("host_shutdown", {{"object_id", node.id}, {"allow_off_vm", true}});
    });
    ASSERT_TRUE(api.logs("/actions/shutdown 202"));
    clock::sleep_for(17s);
    ::kill(worker.id(), SIGCONT);

    EXPECT_EQ(
        shutdown.get(),
        (Result{format("Successfully hypervisor id=\"{}\" shutdown is done.", node.id), true}));
    EXPECT_EQ(outcome(), "done: Switched off");
    EXPECT_EQ(bmc.state(1), POWER_OFF);
}

// Its compute service is "node-4", and its hypervisor "node-4.lab.test". No BMC is wired to it, so
// the test takes it down once its relay is off.
TEST_F(OwnApiTasks, AHostWhoseHypervisorIsNamedInFullIsShutDown) {
    support::LabDevice relay = support::LabDevice::relay_board();
    relay.set(1, POWER_ON);
    const kestro_client::Hypervisor hypervisor = lab.add_host_named_in_full();
    const Node named_in_full = support::make_linked_node(
        hypervisor.hypervisor_hostname, relay.control, 1, {.hypervisor_id = hypervisor.id});

    auto shutdown = std::async(std::launch::async, [&] {
        return run("host_shutdown", {{"object_id", named_in_full.id}, {"allow_off_vm", true}});
    });
    ASSERT_TRUE(support::eventually([&] { return relay.state(1) == POWER_OFF; }, 90s));
    lab.host_down("node-4");

    EXPECT_EQ(
        shutdown.get(),
        (Result{format("Successfully hypervisor id=\"{}\" shutdown is done.", named_in_full.id),
                true}));
    EXPECT_EQ(outcome(), "done: Switched off");
}

}  // namespace
}  // namespace kestro_dravik::scheduler_tasks
