#include <atomic>
#include <csignal>
#include <mutex>

#include "kestro_dravik/workers/celery_app.hpp"
#include "support/fake_clock.hpp"
#include "support/lab.hpp"
#include "support/log_capture.hpp"
#include "support/peers.hpp"
#include "support/queued_tasks.hpp"
#include "support/service_thread.hpp"
#include "support/testing.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/task_queue/inspection.hpp"
#include "toolkit/task_queue/worker.hpp"

namespace toolkit::task_queue {
namespace {

using namespace std::literals;
using kestro_dravik::workers::app;
using support::eventually;
using testing::ElementsAre;
using testing::HasSubstr;

struct Greeting {
    std::string name;
    int times = 1;
    std::optional<Secret> password;

    Signature signature() {
        return {.required = {{"name", &name}},
                .optional = {{"times", &times}, {"password", &password}}};
    }
};

constexpr Task<Greeting, app> greet{"test.greet"};
constexpr Task<Greeting, app> greet_surely{"test.greet_surely", Acknowledge::after_running};

std::string bound(const char* args, const char* kwargs) {
    Greeting greeting;
    try {
        bind_arguments({.args = Json::parse(args), .kwargs = Json::parse(kwargs)},
                       greeting.signature());
    } catch (const ValueError& error) {
        return error.what();
    }
    return format("{} {} {}", greeting.name, greeting.times,
                  greeting.password.value_or("-").reveal());
}

TEST(TaskArguments, BindByPositionOrByNameAndStrictly) {
    const std::vector<std::array<const char*, 3>> cases{
        {R"(["a"])", "{}", "a 1 -"},
        {R"(["a", 2, "p"])", "{}", "a 2 p"},
        {"[]", R"({"password": null, "times": 3, "name": "a"})", "a 3 -"},
        {"[]", R"({"times": 3})", "the argument name is missing"},
        {R"(["a"])", R"({"name": "b"})", "the argument name is given twice"},
        {R"(["a", 2, "p", 4])", "{}", "too many arguments"},
        {R"(["a"])", R"({"time": 2})", "there is no argument 'time'"},
        {"[null]", "{}", "the argument name has the wrong type"},
        {R"(["a", 1.5])", "{}", "the argument times has the wrong type"},
        {R"(["a", true])", "{}", "the argument times has the wrong type"},
        {R"(["a", 4294967297])", "{}", "the argument times has the wrong type"},
        {R"(["a", 1e300])", "{}", "the argument times has the wrong type"},
    };
    for (const auto& [args, kwargs, expected] : cases) {
        EXPECT_EQ(bound(args, kwargs), expected) << args << kwargs;
    }
}

TEST(TaskWorker, AKilledWorkerLosesNoLateAcknowledgedTaskAndReplaysNoOther) {
    support::TestSettings settings;
    const support::QueuedTasks queued(settings);
    const auto die = [](const Greeting&) { raise(SIGKILL); };
    const Worker worker{app(), "doomed", 1, {implement(greet, die), implement(greet_surely, die)}};
    greet.delay({.name = "early"});
    greet_surely.delay({.name = "late"});

    EXPECT_EXIT(run(worker), testing::KilledBySignal(SIGKILL), "");
    EXPECT_EXIT(run(worker), testing::KilledBySignal(SIGKILL), "");

    ASSERT_TRUE(eventually([&] { return queued.size() == 1; }));
    EXPECT_EQ(queued.take()[0][0], "test.greet_surely");
}

// A task fails if it is to greet "nobody", and holds its thread until the gate is open.
class TaskQueue : public testing::Test {
protected:
    void start_worker(std::uint16_t concurrency = 4) {
        const auto body = [this](const Greeting& greeting) {
            note(greeting.name);
            while (!gate_is_open) {
                clock::sleep_for(1ms);
            }
            if (greeting.name == "nobody") {
                throw std::runtime_error("nobody is there");
            }
        };
        Registration greeting = implement(greet, body);
        Registration sure_greeting = implement(greet_surely, body);
        greeting.claim = sure_greeting.claim = claim;
        const Worker description{{support::lab_broker_at(relay.port()), app().name},
                                 node_name,
                                 concurrency,
                                 {sure_greeting, greeting}};
        worker.emplace([description] { run(description); });
    }

    std::vector<std::string> started() {
        const std::scoped_lock lock(mutex_);
        return started_;
    }

    bool logged(std::size_t times, const std::string& part) const {
        return eventually([&] {
            return testing::Value(log.infos(), testing::Contains(HasSubstr(part)).Times(times));
        });
    }

    std::string celery(const std::string& script) const {
        const std::string preamble = R"(
import celery, json, sys
broker, queue, node = sys.argv[1:]
app = celery.Celery(broker=broker)
app.conf.task_default_queue = queue
)";
        return support::output_of({"/usr/bin/python3", "-c", preamble + script,
                                   support::lab::variable("LAB_BROKER_URL"), app().name, node_name},
                                  {.timeout = 90s});
    }

private:
    void note(const std::string& name) {
        const std::scoped_lock lock(mutex_);
        started_.push_back(name);
    }

    std::mutex mutex_;
    std::vector<std::string> started_;

protected:
    const support::LogCapture log;
    support::TestSettings settings;
    const support::QueuedTasks queued{settings};
    const std::string node_name = "celery@" + support::unique_name();
    support::TcpRelay relay{support::lab_broker().port};
    std::atomic<bool> gate_is_open = true;
    std::function<std::optional<std::string>(const Call&)> claim;
    std::optional<support::ServiceThread> worker;
};

TEST_F(TaskQueue, DelayStoresTheTaskEvenWithoutAQueueOrThrows) {
    amqp::Connection(app().broker).remove(queued.queue());

    greet.delay({.name = "a", .password = "p"});
    settings.RABBIT_QUEUES.PORT = support::unused_port();
    EXPECT_THROW(greet.delay({.name = "b"}), amqp::Error);

    EXPECT_EQ(queued.take(),
              Json::parse(R"([["test.greet", ["a"], {"times": 1, "password": "p"}]])"));
}

TEST_F(TaskQueue, BadMessagesAndFailedTasksAreLoggedAndGone) {
    amqp::Message pickled = to_message(app(), {"test.greet", "1", Json::array({"a"})});
    amqp::Message timed = pickled;
    amqp::Message badly_timed = pickled;
    pickled.content_type = "application/x-python-serialize";
    timed.headers["eta"] = "2100-01-01T00:00:00";
    badly_timed.headers["expires"] = "soon";
    amqp::Connection broker(app().broker);
    broker.publish(pickled);
    broker.publish(timed);
    broker.publish(badly_timed);
    broker.publish(to_message(app(), {"test.unknown", "2"}));
    broker.publish(to_message(app(), {"test.greet", "3", Json::array({"a", "hunter2"})}));
    queued.put("[[], {}]");
    greet_surely.delay({.name = "nobody", .password = "hunter2"});
    greet.delay({.name = "last"});

    start_worker(1);
    ASSERT_TRUE(logged(1, "succeeded"));
    worker.reset();

    EXPECT_THAT(started(), ElementsAre("nobody", "last"));
    EXPECT_THAT(log.errors(), ElementsAre(HasSubstr("not the JSON"), HasSubstr("eta"),
                                          HasSubstr("expires is no time"),
                                          HasSubstr("'test.unknown'"), HasSubstr("wrong type"),
                                          HasSubstr("header"), HasSubstr("nobody is there")));
    EXPECT_THAT(log.text(), testing::Not(HasSubstr("hunter2")));
    EXPECT_EQ(queued.size(), 0);
}

// Also one that a worker has taken, while it waits there for a thread.
TEST_F(TaskQueue, ATaskThatHasExpiredBeforeItBeganIsDroppedWithAWarning) {
    support::FakeClock time;
    greet.delay({.name = "expired"}, clock::now() - 1s);
    greet.delay({.name = "in time"}, clock::now() + 1h);
    gate_is_open = false;
    start_worker(1);
    ASSERT_TRUE(logged(1, "started"));
    greet.delay({.name = "expiring"}, clock::now() + 1min);
    ASSERT_TRUE(eventually([&] { return queued.size() == 0; }));
    time.advance(2min);
    gate_is_open = true;
    ASSERT_TRUE(logged(1, "succeeded"));

    EXPECT_THAT(started(), ElementsAre("in time"));
    EXPECT_THAT(log.warnings(), ElementsAre(HasSubstr("test.greet["), HasSubstr("test.greet[")));
    EXPECT_THAT(log.warnings(), testing::Each(HasSubstr("is dropped unrun: it expired at")));
}

TEST_F(TaskQueue, ATaskBeginsOnlyOnceItsClaimStands) {
    std::vector<std::string> asked;
    claim = [&](const Call& call) -> std::optional<std::string> {
        const std::string& name = asked.emplace_back(call.args.at(0));
        if (name == "unclaimable") {
            throw std::runtime_error("the database is away");
        }
        if (name == "given up") {
            return "its sender has given it up";
        }
        return std::nullopt;
    };
    for (const char* name : {"given up", "unclaimable", "claimed"}) {
        greet.delay({.name = name}, clock::now() + 1h);
    }
    greet.delay({.name = "lasting"});
    start_worker(1);
    ASSERT_TRUE(logged(2, "succeeded"));
    worker.reset();

    EXPECT_THAT(started(), ElementsAre("claimed", "lasting"));
    EXPECT_THAT(asked, ElementsAre("given up", "unclaimable", "claimed", "lasting"));
    EXPECT_THAT(log.warnings(),
                ElementsAre(testing::MatchesRegex(
                    "Task test\\.greet\\[.*\\] is dropped unrun: its sender has given it up\\.")));
    EXPECT_THAT(log.errors(), ElementsAre(HasSubstr("could not be claimed: the database is away")));
    EXPECT_EQ(queued.size(), 0);
}

TEST_F(TaskQueue, AStoppedWorkerLeavesWhatItHasNotStartedAndWhatMayBeRepeated) {
    gate_is_open = false;
    greet.delay({.name = "once"});
    greet_surely.delay({.name = "again"});
    greet.delay({.name = "waiting"});
    start_worker(2);
    ASSERT_TRUE(logged(2, "started"));

    worker.reset();

    ASSERT_TRUE(eventually([&] { return queued.size() == 2; }));
    const Json left = queued.take();
    EXPECT_THAT((std::array{left[0][1][0], left[1][1][0]}), ElementsAre("again", "waiting"));
    EXPECT_EQ(started().size(), 2);
}

// The broker tells the second delivery of the late task from the first, so a claim can tell it
// from the same task queued again.
TEST_F(TaskQueue, ALostConnectionStartsNoRunningTaskASecondTime) {
    std::mutex deliveries_mutex;
    std::vector<std::string> deliveries;
    claim = [&](const Call& call) -> std::optional<std::string> {
        const std::scoped_lock lock(deliveries_mutex);
        deliveries.push_back(format("{} {}", call.args.at(0).get<std::string>(),
                                    call.is_redelivered ? "again" : "first"));
        return std::nullopt;
    };
    gate_is_open = false;
    greet.delay({.name = "early"});
    greet_surely.delay({.name = "late"});
    start_worker();
    ASSERT_TRUE(logged(2, "started"));

    relay.cut();
    ASSERT_TRUE(eventually([&] { return queued.size() == 1; }));
    relay.restore();
    greet.delay({.name = "next"});
    ASSERT_TRUE(logged(3, "started"));
    gate_is_open = true;
    ASSERT_TRUE(logged(3, "succeeded"));

    EXPECT_THAT(started(), testing::UnorderedElementsAre("early", "late", "next"));
    const std::scoped_lock lock(deliveries_mutex);
    EXPECT_THAT(deliveries, testing::UnorderedElementsAre("early first", "late first", "late again",
                                                          "next first"));
}

TEST_F(TaskQueue, RealCeleryInspectsOurWorkerAndSendsItATask) {
    start_worker();
    ASSERT_TRUE(logged(1, "Connected"));

    const std::string printed = celery(R"(
inspect = app.control.inspect([node], timeout=30)
print(inspect.ping()[node], inspect.registered()[node])
print(node in (app.control.inspect(["another"], timeout=0.3).ping() or {}))
app.send_task("test.greet", ["late"], {"times": 1}, expires=-1)
app.send_task("test.greet", ["Zoë"], {"times": 2}, expires=3600)
)");

    EXPECT_EQ(printed, "{'ok': 'pong'} ['test.greet', 'test.greet_surely']\nFalse\n");
    ASSERT_TRUE(logged(1, "succeeded"));
    EXPECT_THAT(started(), ElementsAre("Zoë"));
    EXPECT_THAT(log.warnings(), ElementsAre(HasSubstr("dropped unrun")));
}

TEST_F(TaskQueue, WeInspectARealCeleryWorkerAndSendItATask) {
    std::string printed;
    std::jthread real_worker([&] {
        printed = celery(R"(
import os
@app.task(name="test.greet")
def greet(name, times, password):
    os.write(1, f"{name} {times} {password}".encode())
    os._exit(0)
app.Worker(hostname=node, pool="solo", quiet=True, without_mingle=True).start()
)");
    });

    EXPECT_TRUE(eventually(
        [&] {
            return testing::Value(inspect_registered(app().broker)[node_name],
                                  ElementsAre("test.greet"));
        },
        60s));
    greet.delay({.name = "a", .times = 2});
    real_worker.join();

    EXPECT_EQ(printed, "a 2 None");
}

}  // namespace
}  // namespace toolkit::task_queue
