#include "bench.hpp"
#include "kestro_dravik/agent/util/protocol.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "support/broker.hpp"
#include "support/database.hpp"
#include "support/program.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::agent {
namespace {

using namespace node;

const auto nodes = static_cast<std::size_t>(bench::scaled(1000));
const std::size_t pings = 10 * nodes;

using AgentServer = support::EveryBackendTest;

TEST_P(AgentServer, Ping) {
    settings.use_lab_broker();
    settings.EXTRA_AVAILABILITY_CHECK.CHECK_ENABLED = true;
    const auto storage = AvailabilityStorageManager::create({.compute_path = "/mnt/alive"});
    for (std::size_t index = 0; index < nodes; ++index) {
        const Node node = NodeManager::create({.name = format("node-{}", index)});
        NodeMetadataManager::set_or_delete(node.id, "ssh_enabled", "true");
        NodeAvailabilityStorageManager::create({node.id, storage.id});
    }
    support::RunningProgram server({"kestro-dravik-agent"});
    ASSERT_TRUE(server.logs("Serving the topic"));
    // One queue for all replies, so that it is our server that is timed and not the making of
    // queues.
    const std::string msg_id = new_message_id();
    const support::BrokerQueue replies(reply_queue(msg_id));
    amqp::Connection agents(support::lab_broker());

    const Seconds time = bench::time_of([&] {
        for (std::size_t index = 0; index < pings; ++index) {
            const Json request{{"method", "ping"},
                               {"args", {{"hostname", format("node-{}", index % nodes)}}},
                               {"msg_id", msg_id}};
            agents.publish({DEFAULT_EXCHANGE, TargetTypes::SERVER, request.dump()});
        }
        ASSERT_TRUE(support::eventually([&] { return replies.size() == pings; }));
    });

    EXPECT_THAT(replies.take(), testing::Each(testing::Field(&amqp::Message::body,
                                                             testing::HasSubstr("/mnt/alive"))));
    bench::report({.what = "Agents' pings answered, 1,000 nodes stored",
                   .value = static_cast<double>(pings) / time.count(),
                   .unit = "/s",
                   .at_least = 1000,
                   .backend = GetParam()});
}

ON_EVERY_BACKEND(AgentServer);

}  // namespace
}  // namespace kestro_dravik::agent
