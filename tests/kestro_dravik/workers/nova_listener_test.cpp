#include "kestro_dravik/workers/nova_listener/listener.hpp"
#include "kestro_dravik/workers/nova_listener/server_metadata.hpp"
#include "support/database.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_cloud.hpp"
#include "support/log_capture.hpp"
#include "support/nodes.hpp"
#include "support/queued_tasks.hpp"
#include "support/service_thread.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::workers::nova_listener {
namespace {

using testing::ElementsAre;
using testing::Pair;

TEST(NovaListener, QueuesATaskForEachArrivalInEitherFormatAndPassesOverTheRest) {
    const support::LogCapture log;
    support::TestSettings settings;
    const support::QueuedTasks queued(settings);
    settings.NOVA_EXCHANGE = support::unique_name();
    const support::BrokerQueue notifications(own_queue());
    for (
        const char* body : {
            R"({"event_type": "compute.instance.create.end", "payload": {"instance_id": "a"}})",
            R"({"event_type": "compute.instance.delete.end", "payload": {"instance_id": "b"}})",
            R"({"event_type": "compute.instance.create.end", "payload": 5})",
            "nonsense",
            // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one body, cut for its length
            R"({"oslo.version": "2.0", "oslo.message": "{\"event_type\": \"instance.unshelve.end\", )"
            R"(\"payload\": {\"nova_object.data\": {\"uuid\": \"c\"}}}"})",
        }) {
        notifications.put(body);
    }

    const support::ServiceThread listener(start_worker);

    ASSERT_TRUE(support::eventually([&] { return queued.size() >= 2; }));
    const Json tasks = queued.take();
    EXPECT_THAT((std::array{tasks[0][1][0], tasks[1][1][0]}), ElementsAre("a", "c"));
    EXPECT_EQ(log.warnings().size(), 2);
}

struct ServerMetadata : support::DatabaseTest {
    support::FakeClock time;
    support::FakeCloud cloud{settings};
};

TEST_F(ServerMetadata, NamesTheNodeOnWhichTheServerComesToRestAndIsWrittenOnlyWhenItDiffers) {
    support::make_node("source");
    const Node target = support::make_node("target");
    cloud.add_server({.id = "s",
                      .task_state = "migrating",
                      .hypervisor_hostname = "source",
                      .metadata = {{"other", "kept"}}});
    time.on_sleep = [&](auto) {
        if (time.sleeps().size() == 3) {
            cloud.change([](auto& world) {
                world.server("s").task_state.reset();
                world.server("s").hypervisor_hostname = "target";
            });
        }
    };

    mark_server_with_its_node({"s"});
    mark_server_with_its_node({"s"});

    EXPECT_THAT(cloud.server("s").metadata,
                ElementsAre(Pair(NODE_ID_KEY, format("{}", target.id)), Pair("other", "kept")));
    EXPECT_EQ(cloud.calls("/metadata").size(), 1);
}

TEST_F(ServerMetadata, AServerThatIsGoneOrOnNoNodeIsNoErrorButAnOutageIs) {
    cloud.add_server({.id = "shelved"});
    cloud.add_server({.id = "elsewhere", .hypervisor_hostname = "unknown"});

    for (const char* server : {"gone", "shelved", "elsewhere"}) {
        mark_server_with_its_node({server});
    }
    cloud.fail("/servers");

    EXPECT_THROW(mark_server_with_its_node({"shelved"}), kestro_client::NovaClientErr);
    EXPECT_THAT(cloud.calls("/metadata"), testing::IsEmpty());
}

}  // namespace
}  // namespace kestro_dravik::workers::nova_listener
