#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "kestro_dravik/agent/util/client.hpp"
#include "kestro_dravik/agent/util/server.hpp"
#include "support/broker.hpp"
#include "support/host_agent.hpp"
#include "support/log_capture.hpp"
#include "support/peers.hpp"
#include "support/service_thread.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::agent {
namespace {

using namespace std::literals;
using namespace testing;
using support::eventually;
using support::HostAgent;
using support::Raises;

std::string greet(const std::string& name) {
    return name.empty() ? throw ValueError("Nobody there") : "Hello " + name;
}

class Rpc : public Test {
protected:
    Rpc() { settings.use_lab_broker(); }

    bool is_served(const std::optional<std::string>& server = {}) const {
        try {
            RPCClient(support::lab_broker(), topic, {.server = server, .timeout = 1s})
                .call("unknown", Json::object());
            return true;
        } catch (const TimeoutError&) {
            return false;
        }
    }

    void send(const std::string& body, const std::string& content_type = "application/json") const {
        amqp::Publisher::shared(support::lab_broker())
            .publish({DEFAULT_EXCHANGE, topic, body, content_type});
    }

    support::LogCapture log;
    support::TestSettings settings;
    const std::string topic = support::unique_name();
    const support::BrokerQueue topic_queue{request_queue(topic)};
};

TEST_F(Rpc, ACallReachesTheNamedAgentAndABroadcastAll) {
    const HostAgent first(topic, "first.example.org");
    const HostAgent second(topic, "second");
    first.answer("sum", {{"total", 3}});
    const Json args{{"terms", {1, 2}}};

    EXPECT_EQ(RPCProxy(topic, {.server = first.name()}).invoke("sum", args), Json({{"total", 3}}));
    EXPECT_EQ(RPCProxy(topic).invoke("news"), nullptr);

    EXPECT_THAT(first.received(2),
                ElementsAre(HostAgent::request("sum", args), HostAgent::request("news")));
    EXPECT_THAT(second.received(1), ElementsAre(HostAgent::request("news")));
}

TEST_F(Rpc, OnlyACallThatWaitsAsksForAReplyAndTimesOutWithoutOneAndEachRequestExpires) {
    settings.RPC_CAST_EXPIRY = 7s;
    const support::BrokerQueue broadcasts(new_broadcast_queue(topic));
    const support::BrokerQueue host_queue(request_queue(topic, "here"));
    RPCProxy(topic, {.server = "", .wait_for_reply = false}).invoke("go");
    RPCProxy(topic).invoke("news");
    EXPECT_THAT([&] { RPCProxy(topic, {.server = "here", .timeout = 50ms}).invoke("lvm_stats"); },
                Raises<TimeoutError>(format(
                    "Failed waiting for reply by timeout: topic={}, method=lvm_stats", topic)));

    EXPECT_THAT(topic_queue.take(),
                ElementsAre(AllOf(Field(&amqp::Message::body, R"({"method":"go","args":{}})"),
                                  Field(&amqp::Message::expiration, 7s))));
    EXPECT_THAT(broadcasts.take(), ElementsAre(Field(&amqp::Message::expiration, 7s)));
    // Nobody waits for it any more.
    EXPECT_TRUE(eventually([&] { return host_queue.size() == 0; }));
}

TEST_F(Rpc, StrayRepliesAreIgnoredAndOneWithoutAResultIsAnError) {
    auto call = std::async([&] { return RPCProxy(topic, {.server = ""}).invoke("ask"); });
    ASSERT_TRUE(eventually([&] { return topic_queue.size() == 1; }));
    const amqp::Message request = topic_queue.take().front();
    const std::string id = Json::parse(request.body)["msg_id"];
    EXPECT_THAT(id, MatchesRegex("[0-9a-f]{32}"));
    EXPECT_EQ(request.expiration, settings.RPC_TIMEOUT);

    for (const std::string& reply : {"no JSON"s, R"({"result": 1, "msg_id": "another"})"s,
                                     format(R"({{"msg_id": "{}"}})", id)}) {
        amqp::Publisher::shared(support::lab_broker()).publish({"", "reply_" + id, reply});
    }

    EXPECT_THROW(call.get(), MalformedReply);
}

TEST_F(Rpc, TheServerAnswersFailuresWithNullAndOutlivesNonsense) {
    RPCServer server({{"greet", operation(greet, {"name"})}}, support::lab_broker(), topic);
    const support::ServiceThread serving([&] { server.start(); });
    const RPCClient client(support::lab_broker(), topic);
    for (const char* body : {"", "\xff{", "[1]", R"({"args": {}})", R"({"method": 7})"}) {
        send(body);
    }
    send(R"({"method": "greet"})", "text/plain");
    const std::pair<const char*, const char*> failures[] = {
        {R"({"name": ""})", "Nobody there"},
        {R"({})", "The argument name is missing."},
        {R"({"name": 7})", "The argument name must be a text."},
        {R"({"name": "a", "b": 1})", "The operation takes the named arguments (name)."},
        {R"(["a"])", "The operation takes the named arguments (name)."},
    };

    for (const auto& [args, error] : failures) {
        EXPECT_EQ(client.call("greet", Json::parse(args)), nullptr) << args;
        EXPECT_THAT(log.errors(), Contains(error));
    }
    EXPECT_EQ(client.call("start", Json::object()), nullptr);
    EXPECT_EQ(client.call("greet", {{"name", "Ada"}}), "Hello Ada");
    EXPECT_THAT(log.errors(), SizeIs(std::size(failures)));
    EXPECT_THAT(log.warnings(), SizeIs(6));
}

TEST_F(Rpc, TheServerSetsItsQueuesUpAgainAfterLosingTheBroker) {
    support::TcpRelay relay(support::lab_broker().port);
    std::atomic<int> broadcasts = 0;
    const support::BrokerQueue host_queue(request_queue(topic, "here"));
    RPCServer server({{"news", [&](const Json&) { return ++broadcasts; }}},
                     support::lab_broker_at(relay.port()), topic, "here");
    const support::ServiceThread serving([&] { server.start(); });
    ASSERT_TRUE(eventually([&] { return is_served("here"); }));

    // A restart drops all that is not durable. The request exchange is shared with other tests.
    relay.cut();
    amqp::Connection broker(support::lab_broker());
    broker.remove(topic_queue.queue());
    broker.remove(host_queue.queue());
    broker.remove(amqp::Exchange{.name = broadcast_exchange(topic)});
    relay.restore();

    ASSERT_TRUE(eventually([&] { return is_served() && is_served("here"); }));
    EXPECT_TRUE(eventually([&] {
        RPCProxy(topic).invoke("news");
        return broadcasts > 0;
    }));
}

TEST_F(Rpc, ASlowRequestDelaysNoOtherAndIsFinishedBeforeTheServerEnds) {
    std::atomic<bool> has_begun = false;
    const auto outlast_the_server = [&](const Json&) {
        has_begun = true;
        return eventually(toolkit::interrupt::is_requested);
    };
    const support::BrokerQueue replies(reply_queue(topic));
    RPCServer server({{"slow", outlast_the_server}}, support::lab_broker(), topic);
    {
        const support::ServiceThread serving([&] { server.start(); });
        send(format(R"({{"method": "slow", "msg_id": "{}"}})", topic));
        ASSERT_TRUE(eventually([&] { return has_begun && is_served(); }));
    }

    EXPECT_THAT(replies.take(),
                ElementsAre(Field(&amqp::Message::body,
                                  format(R"({{"result":true,"msg_id":"{}"}})", topic))));
    EXPECT_EQ(topic_queue.size(), 0);
}

// Every place of the server's pool is taken by a slow request, and a request that waits for its
// turn past its expiry is dropped: its caller has given up on it.
TEST_F(Rpc, ARequestThatExpiresWhileItWaitsForItsTurnIsDropped) {
    constexpr int places = 256;
    std::atomic<int> running = 0;
    std::atomic<bool> may_end = false;
    std::mutex marks_mutex;
    std::vector<std::string> marks;
    const auto slow = [&](const Json&) {
        ++running;
        return eventually([&] { return may_end.load(); });
    };
    const auto mark = [&](const Json& args) {
        const std::scoped_lock lock(marks_mutex);
        marks.push_back(args.at("name"));
        return true;
    };
    RPCServer server({{"slow", slow}, {"mark", mark}}, support::lab_broker(), topic);
    const support::ServiceThread serving([&] { server.start(); });
    for (int each = 0; each < places; ++each) {
        send(R"({"method": "slow"})");
    }
    ASSERT_TRUE(eventually([&] { return running == places; }));
    for (const auto& [name, expiration] : {std::pair{"late", 1s}, std::pair{"patient", 60s}}) {
        amqp::Publisher::shared(support::lab_broker())
            .publish({.exchange = DEFAULT_EXCHANGE,
                      .routing_key = topic,
                      .body = format(R"({{"method": "mark", "args": {{"name": "{}"}}}})", name),
                      .expiration = expiration});
    }
    ASSERT_TRUE(eventually([&] { return topic_queue.size() == 0; }));
    std::this_thread::sleep_for(1500ms);
    may_end = true;

    ASSERT_TRUE(eventually([&] {
        const std::scoped_lock lock(marks_mutex);
        return !marks.empty();
    }));
    std::this_thread::sleep_for(500ms);
    const std::scoped_lock lock(marks_mutex);
    EXPECT_THAT(marks, ElementsAre("patient"));
    EXPECT_THAT(log.warnings(),
                Contains("Dropped a request for mark that expired before it could run."));
}

}  // namespace
}  // namespace kestro_dravik::agent
