// The host routes, through the real API and worker, on the lab's cloud and BMC.
#include "kestro_client/task_wrappers.hpp"
#include "kestro_dravik/host/tasks.hpp"
#include "kestro_dravik/journal.hpp"
#include "support/api.hpp"
#include "support/lab_cloud.hpp"
#include "support/nodes.hpp"
#include "support/power_devices.hpp"
#include "support/queued_tasks.hpp"

namespace kestro_dravik {
namespace {

using namespace std::literals;
using testing::HasSubstr;
using testing::StartsWith;

struct HostActions : support::DatabaseTest {
    HostActions() {
        settings.use_lab_keystone();
        lab.enable_afterwards("node-3");
        bmc.set(1, POWER_ON);
        support::make_linked_node("node-3", bmc.control, 1,
                                  {.hypervisor_id = lab.nova.hypervisors.find("node-3").id});
        api.emplace();
        worker.emplace(toolkit::process::Command{"kestro-dravik-worker"});
    }

    void ask(const std::string& path, const char* body = "") {
        ASSERT_THAT(api->client(token).post("/hosts" + path, body), support::Answers(202));
    }

    // As earlier versions queued it: the subject, the token and the project by position, and the
    // rest of the caller's identity by name.
    void ask_as_before(const std::string& host_name) {
        host::Evacuation evacuation{
            .host_name = host_name,
            .caller = kestro_client::task_identity(lab.token("admin"), "req-earlier")};
        toolkit::task_queue::send(workers::app(), host::evacuate_host.name, evacuation.signature());
    }

    // The next entry of the journal, like "failed: <its message>".
    std::string outcome() {
        if (!support::eventually([&] { return JournalManager::count() > entries_seen; }, 90s)) {
            return "nothing was journaled";
        }
        const JournalEntry entry =
            JournalManager::get_many().at(static_cast<std::size_t>(entries_seen++));
        EXPECT_EQ(entry.user_name, "admin");
        return format("{}: {}", entry.success ? "done" : "failed", entry.message);
    }

    // Nothing wires the shared lab's BMCs to its hosts.
    void kill_host_after(const std::string& change) {
        ASSERT_TRUE(
            support::eventually([&] { return support::bmc_changes(3).back() == change; }, 90s));
        EXPECT_EQ(service_status(), "disabled");
        lab.host_down("node-3");
    }

    std::string boot_stopped_server() {
        std::string id = lab.boot_server("node-3");
        lab.nova.servers.stop(id);
        EXPECT_TRUE(support::eventually([&] { return where(id) == "SHUTOFF here"; }));
        return id;
    }

    std::string where(const std::string& id) const {
        const kestro_client::Server server = lab.nova.servers.get(id);
        return server.status + (server.host == "node-3" ? " here" : " elsewhere");
    }

    std::string service_status() const {
        return lab.nova.services.list({.host = "node-3"}).at(0).status;
    }

    support::LabCloud lab;
    support::LabDevice bmc = support::LabDevice::bmc(3);
    support::QueuedTasks queue{settings};
    Secret token = lab.token("admin").auth_token;
    std::optional<support::RunningApi> api;
    std::optional<support::RunningProgram> worker;
    std::int64_t entries_seen = 0;
};

TEST_F(HostActions, AHostIsShutDownAndWhatStayedIsEvacuated) {
    const std::string running = lab.boot_server("node-3");
    const std::string stopped = boot_stopped_server();

    ask("/node-3/actions/evacuate");
    EXPECT_EQ(outcome(), "failed: node-3 is up");
    ask_as_before("node-3");
    EXPECT_EQ(outcome(), "failed: node-3 is up");
    ask("/node-3/actions/shutdown");
    EXPECT_THAT(outcome(), AllOf(StartsWith("failed"), HasSubstr(running)));
    EXPECT_EQ(std::pair(where(running), bmc.state(1)), std::pair("ACTIVE here"s, POWER_ON));

    ask("/node-3/actions/shutdown", R"({"allow_evacuate": true})");
    kill_host_after("off");
    EXPECT_EQ(outcome(), "done: Switched off");
    EXPECT_EQ(where(running), "ACTIVE elsewhere");
    EXPECT_EQ(where(stopped), "SHUTOFF here");
    EXPECT_EQ(service_status(), "enabled");

    ask("/node-3/actions/evacuate");
    EXPECT_EQ(outcome(), "done: Servers evacuated: 1");
    EXPECT_EQ(where(stopped), "SHUTOFF elsewhere");
}

// The BMC carries the off out after the wait: the shutdown awaits the host as for a confirmed off,
// and until the host is down no server may be placed on it.
TEST_F(HostActions, AShutdownThatTheBmcCarriesOutLateAwaitsTheHost) {
    const std::string running = lab.boot_server("node-3");
    const support::BmcFault late(3, "slow", "35");

    ask("/node-3/actions/shutdown", R"({"allow_off_vm": true})");
    kill_host_after("off");
    EXPECT_EQ(outcome(), "done: Switched off");
    EXPECT_EQ(where(running), "SHUTOFF here");
    EXPECT_EQ(service_status(), "enabled");
}

// A BMC on the host's own network port goes dark with the host: the off is not confirmed, and the
// host going down settles it.
TEST_F(HostActions, AShutdownWhoseBmcGoesDarkWithTheHostAwaitsTheHost) {
    const support::BmcFault blind(3, "blind");

    ask("/node-3/actions/shutdown", R"({"allow_off_vm": true})");
    kill_host_after("off");
    EXPECT_EQ(outcome(), "done: Switched off");
    EXPECT_EQ(service_status(), "enabled");
}

TEST_F(HostActions, AHostIsRestartedUnderATrust) {
    const std::string running = lab.boot_server("node-3");
    kestro_client::Credentials trustee = kestro_client::admin_credentials(settings);
    trustee.trust_id = lab.create_trust();
    token = kestro_client::Session::with_password(settings, trustee).token().auth_token;

    ask("/actions/restart", R"({"hosts": ["node-3"]})");
    EXPECT_THAT(outcome(), AllOf(StartsWith("failed"), HasSubstr(running)));
    EXPECT_EQ(support::bmc_changes(3).back(), "on");

    ask("/actions/restart", R"({"hosts": ["node-3"], "allow_off_vm": true})");
    kill_host_after("reset");
    EXPECT_EQ(where(running), "SHUTOFF here");
    lab.revoke(token);
    lab.host_up("node-3");
    EXPECT_EQ(outcome(), "done: Restarted");
    EXPECT_EQ(where(running), "ACTIVE here");
    EXPECT_EQ(service_status(), "enabled");
}

TEST_F(HostActions, AHostIsDecommissionedOnlyInTheAllowedWays) {
    const std::string running = lab.boot_server("node-3");
    const std::string stopped = boot_stopped_server();

    ask("/node-3/actions/decommission", R"({"allow_live_migrate": true})");
    EXPECT_THAT(outcome(), AllOf(StartsWith("failed"), HasSubstr(stopped)));
    EXPECT_EQ(where(running), "ACTIVE elsewhere");
    EXPECT_EQ(where(stopped), "SHUTOFF here");

    ask("/node-3/actions/decommission", R"({"allow_migrate": true})");
    EXPECT_EQ(outcome(), "done: Servers migrated: 1");
    EXPECT_EQ(where(stopped), "SHUTOFF elsewhere");
    EXPECT_EQ(std::pair(service_status(), bmc.state(1)), std::pair("disabled"s, POWER_ON));
}

}  // namespace
}  // namespace kestro_dravik
