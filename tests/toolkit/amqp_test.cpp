#include <atomic>

#include "support/broker.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "support/peers.hpp"
#include "support/service_thread.hpp"
#include "support/testing.hpp"
#include "toolkit/amqp/consumer.hpp"
#include "toolkit/amqp/publisher.hpp"

namespace toolkit::amqp {
namespace {

using namespace std::literals;
using support::BrokerQueue;
using support::eventually;
using support::lab_broker;
using support::lab_broker_at;
using support::Raises;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(Amqp, AMessageOfManyFramesArrivesAsItWasSentAndComesBackUnlessAcknowledged) {
    const Exchange exchange{support::unique_name(), "topic"};
    const BrokerQueue queue(std::vector<Binding>{{exchange, "a.*"}});
    const Message sent{exchange.name, "a.b",        std::string(500'000, 'x') + "\0y"s,
                       "text/plain",  {{"k", "v"}}, true};

    Connection(lab_broker()).publish(sent);

    const auto fields = [](const Message& m) {
        return std::tie(m.exchange, m.routing_key, m.body, m.content_type, m.headers, m.persistent);
    };
    const auto got = Connection(lab_broker()).get(queue.queue().name);
    ASSERT_TRUE(got);
    EXPECT_TRUE(fields(*got) == fields(sent));
    const auto taken = queue.take();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_TRUE(fields(taken[0]) == fields(sent));
    EXPECT_FALSE(Connection(lab_broker()).get(queue.queue().name));
}

TEST(Amqp, RefusalsAndSilenceAreErrors) {
    const auto silent = support::TcpPeer::silent();
    Broker mute = lab_broker_at(silent.port());
    mute.timeout = 50ms;
    Broker stranger = lab_broker();
    stranger.password = "wrong";
    Connection connection(lab_broker());

    EXPECT_THROW(Connection{mute}, Error);
    EXPECT_THROW(Connection{lab_broker_at(support::unused_port())}, Error);
    EXPECT_THAT([&] { Connection{stranger}; }, Raises<Error>(HasSubstr("ACCESS_REFUSED")));
    EXPECT_THAT([&] { connection.publish({.exchange = support::unique_name()}); },
                Raises<Error>(HasSubstr("NOT_FOUND")));
    EXPECT_THROW(connection.ping(), Error);
}

TEST(Amqp, HeartbeatsKeepAnIdleConnectionAndExposeADeadOne) {
    support::TcpRelay relay(lab_broker().port);
    Broker broker = lab_broker_at(relay.port());
    broker.heartbeat = 2s;
    Connection connection(broker);

    EXPECT_FALSE(connection.dispatch(7s));
    relay.freeze();
    EXPECT_THAT([&] { connection.dispatch(30s); }, Raises<Error>(HasSubstr("heartbeat")));
}

TEST(AmqpPublisher, AnUnconfirmedMessageIsAnError) {
    support::TcpRelay relay(lab_broker().port);
    Broker broker = lab_broker_at(relay.port());
    broker.timeout = 2s;

    EXPECT_THAT([&] { Publisher(broker).publish({}, [&](Connection&) { relay.freeze(); }); },
                Raises<Error>(HasSubstr("timed out")));
}

TEST(AmqpPublisher, ServesManyThreadsAndOutlivesItsConnection) {
    const BrokerQueue queue;
    support::TcpRelay relay(lab_broker().port);
    Publisher publisher(lab_broker_at(relay.port()));
    const auto publish = [&] { publisher.publish({.routing_key = queue.queue().name}); };

    publish();
    relay.cut();
    EXPECT_THROW(publish(), Error);
    relay.restore();
    publish();
    relay.cut();
    relay.restore();
    std::vector<std::jthread> threads;
    while (threads.size() < 20) {
        threads.emplace_back(publish);
    }
    threads.clear();

    EXPECT_EQ(queue.size(), 22);
}

TEST(AmqpConsumer, StartsOverAfterALostConnectionADeletedQueueAndAFailedHandler) {
    const support::LogCapture log;
    const BrokerQueue queue;
    support::TcpRelay relay(lab_broker().port);
    std::atomic<int> connections = 0;
    std::atomic<int> deliveries = 0;
    const support::ServiceThread consumer([&] {
        consume_forever(lab_broker_at(relay.port()), [&](Connection& connection) {
            connection.consume(queue.queue(), [&](const Delivery& delivery) {
                if (++deliveries == 1) {
                    throw std::runtime_error("not now");
                }
                delivery.acknowledge();
            });
            ++connections;
        });
    });

    ASSERT_TRUE(eventually([&] { return connections == 1; }));
    relay.cut();
    relay.restore();
    ASSERT_TRUE(eventually([&] { return connections == 2; }));
    Connection(lab_broker()).remove(queue.queue());
    ASSERT_TRUE(eventually([&] { return connections == 3; }));
    queue.put("1");
    EXPECT_TRUE(eventually([&] { return deliveries == 2; }));
}

TEST(AmqpConsumer, BacksOffUpToALimit) {
    const support::LogCapture log;
    support::FakeClock time;
    time.on_sleep = [&](auto) {
        if (time.sleeps().size() == 7) {
            throw KeyboardInterrupt{};
        }
    };

    EXPECT_THROW(consume_forever(lab_broker_at(support::unused_port()), {}), KeyboardInterrupt);
    EXPECT_THAT(time.sleeps(), ElementsAre(0.25, 0.5, 1, 2, 4, 8, 8));
}

}  // namespace
}  // namespace toolkit::amqp
