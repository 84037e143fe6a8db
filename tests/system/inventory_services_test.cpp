// The node syncer, the listener and the worker, against the lab's cloud and devices.
#include "kestro_dravik/workers/nova_listener/listener.hpp"
#include "kestro_dravik/workers/nova_listener/server_metadata.hpp"
#include "kestro_dravik/workers/nova_listener/tasks.hpp"
#include "support/broker.hpp"
#include "support/database.hpp"
#include "support/lab.hpp"
#include "support/lab_cloud.hpp"
#include "support/nodes.hpp"
#include "support/power_devices.hpp"
#include "support/program.hpp"
#include "support/queued_tasks.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

using node::NodeManager;
using support::eventually;
using workers::nova_listener::NODE_ID_KEY;

struct InventoryServices : support::DatabaseTest {
    InventoryServices() {
        settings.use_lab_keystone();
        settings.SYNC_NOVA_NODES_TIME = Seconds(0.2);
    }

    bool gets_marked(const std::string& server, const Node& node) const {
        return eventually([&] {
            return cloud.nova.servers.get(server).metadata[NODE_ID_KEY] == format("{}", node.id);
        });
    }

    support::LabCloud cloud;
    const support::QueuedTasks queued{settings};
};

TEST_F(InventoryServices, TheSyncerFindsHypervisorsTheirServersAndTheirPowerStates) {
    auto bmc = support::LabDevice::bmc(1);
    const Node linked = support::make_linked_node("node-1", bmc.control, 1);
    const auto has_state = [&](PowerState state) {
        return eventually(
            [&] { return NodeManager::get_instance(linked.id).power_state == state; });
    };
    const std::string server = cloud.boot_server("node-2");
    support::RunningProgram worker({"kestro-dravik-worker"});
    support::RunningProgram syncer({"kestro-dravik-node-syncer"});

    ASSERT_TRUE(has_state(POWER_OFF));
    bmc.set(1, POWER_ON);
    EXPECT_TRUE(has_state(POWER_ON));

    EXPECT_EQ(NodeManager::count(), 3);
    EXPECT_EQ(NodeManager::get_instance(linked.id).hypervisor_id,
              cloud.nova.hypervisors.find("node-1").id);
    EXPECT_TRUE(gets_marked(server, NodeManager::get_one(col(&Node::name) == "node-2")));
    EXPECT_EQ(syncer.stop(), 0);
    EXPECT_EQ(worker.stop(), 0);
}

// A hypervisor that the list leaves out, as when its cell does not answer, and that comes back.
TEST_F(InventoryServices, TheSyncerDeletesANodeOnlyAfterItsHypervisorIsMissingForTheGrace) {
    settings.MISSING_HYPERVISOR_GRACE = Seconds(20);
    auto bmc = support::LabDevice::bmc(3);
    const kestro_client::Hypervisor hypervisor = cloud.add_host_named_in_full();
    const Node node = support::make_linked_node(hypervisor.hypervisor_hostname, bmc.control, 1,
                                                {.hypervisor_id = hypervisor.id});
    const auto is_listed_again = [&] {
        for (const kestro_client::Hypervisor& listed : cloud.nova.hypervisors.list()) {
            if (listed.hypervisor_hostname == hypervisor.hypervisor_hostname) {
                return NodeManager::get_instance(node.id).hypervisor_id == listed.id;
            }
        }
        return false;
    };
    support::RunningProgram syncer({"kestro-dravik-node-syncer"});

    support::lab::cloud({"host-remove", "node-4"});
    ASSERT_TRUE(syncer.logs("does not list the hypervisors node-4.lab.test"));
    support::lab::cloud({"host-up", "node-4"});
    ASSERT_TRUE(eventually(is_listed_again));
    EXPECT_TRUE(NodeManager::find_default_node_device(node));

    support::lab::cloud({"host-remove", "node-4"});
    EXPECT_TRUE(eventually([&] { return !NodeManager::find_one(col(&Node::id) == node.id); },
                           std::chrono::seconds(60)));
    EXPECT_EQ(syncer.stop(), 0);
}

TEST_F(InventoryServices, AServerThatIsBootedOrMovedIsMarkedWithItsNode) {
    std::map<std::string, Node> nodes;
    for (const char* name : {"node-1", "node-2", "node-3"}) {
        nodes[name] = support::make_node(name);
    }
    const support::BrokerQueue removed_afterwards(workers::nova_listener::own_queue());
    support::RunningProgram worker({"kestro-dravik-worker"});
    support::RunningProgram listener({"kestro-dravik-nova-listener"});

    const std::string server = cloud.boot_server("node-1");
    ASSERT_TRUE(gets_marked(server, nodes["node-1"]));

    cloud.nova.servers.live_migrate(server);
    const auto host = [&] { return cloud.nova.servers.get(server).host.value(); };
    ASSERT_TRUE(eventually([&] { return host() != "node-1"; }));
    EXPECT_TRUE(gets_marked(server, nodes[host()]));
    EXPECT_EQ(listener.stop(), 0);
}

// All that a compute host holds of the broker is the user under which Nova sends notifications.
// It tries each right with the client library of Nova's own notifier.
TEST_F(InventoryServices, NovasNotificationUserMayPublishNotificationsAndNothingElse) {
    const std::string key = "notifications." + support::unique_name();
    const support::BrokerQueue listened({{{.name = "nova", .type = "topic"}, key}});
    queued.put(R"({"token": "an admin's"})");
    const auto tried = toolkit::process::run(
        {"/usr/bin/python3", "-c", R"(
import sys, amqp
port, queue, key = sys.argv[1:]
def attempt(name, act):
    with amqp.Connection(f"127.0.0.1:{port}", userid="nova-notify", password="nova-notify",
                         confirm_publish=True) as connection:
        try:
            act(connection.channel())
            print(name, "done")
        except amqp.exceptions.AccessRefused:
            print(name, "refused")
attempt("notify", lambda channel: channel.basic_publish(amqp.Message("{}"), "nova", key))
attempt("read a task", lambda channel: channel.basic_get(queue))
attempt("purge the tasks", lambda channel: channel.queue_purge(queue))
attempt("queue a task", lambda channel: channel.basic_publish(amqp.Message("{}"), "", queue))
attempt("route a task", lambda channel: channel.basic_publish(amqp.Message("{}"), "nova", queue))
)",
         std::to_string(support::lab::port("LAB_BROKER_PORT")), queued.queue().name, key},
        {.merge_streams = true});

    EXPECT_EQ(tried.output,
              "notify done\nread a task refused\npurge the tasks refused\nqueue a task refused\n"
              "route a task refused\n");
    EXPECT_EQ(listened.size(), 1);
    EXPECT_EQ(queued.size(), 1);
}

TEST_F(InventoryServices, AMarkingThatAStoppedWorkerLeftUndoneIsDoneByTheNext) {
    const Node here = support::make_node("node-1");
    const Node before = support::make_node("node-2");
    const std::string server = cloud.boot_server("node-1");
    cloud.nova.servers.set_metadata(server, {{NODE_ID_KEY, format("{}", before.id)}});
    workers::nova_listener::update_server_metadata.delay({server});

    support::RunningProgram stopped({"kestro-dravik-worker"});
    ASSERT_TRUE(stopped.logs("update_server_metadata["));
    EXPECT_EQ(stopped.stop(), 0);
    EXPECT_TRUE(stopped.logs("was interrupted"));
    EXPECT_EQ(cloud.nova.servers.get(server).metadata[NODE_ID_KEY], format("{}", before.id));

    const support::RunningProgram worker({"kestro-dravik-worker"});
    EXPECT_TRUE(gets_marked(server, here));
}

TEST_F(InventoryServices, RealCeleryListsTheWorkersTasks) {
    const support::RunningProgram worker({"kestro-dravik-worker"});

    EXPECT_TRUE(eventually([] {
        const auto listed = toolkit::process::run(
            {"/usr/bin/python3", "-m", "celery", "inspect", "registered"},
            {.environment = {{"BROKER_URL", support::lab::variable("LAB_BROKER_URL")}}});
        return testing::Value(listed.output,
                              testing::ContainsRegex("celery@dravik_worker\\..* \\* kestro_dravik."
                                                     "workers.nova_listener.tasks.update_server"));
    }));
}

}  // namespace
}  // namespace kestro_dravik
