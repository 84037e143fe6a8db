#include <atomic>

#include "bench.hpp"
#include "kestro_dravik/workers/nodes_tracker/tracker.hpp"
#include "support/inventory_test.hpp"
#include "support/program.hpp"
#include "support/queued_tasks.hpp"
#include "support/testing.hpp"
#include "toolkit/task_queue/inspection.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using Clock = std::chrono::steady_clock;

// The tracker's clock is fake, so that its configured waits take no time: what is measured is the
// work around them, down to the worker's first request to evacuate a server.
struct Failure : testing::WithParamInterface<support::Backend>, support::InventoryTest {
    Failure() : InventoryTest(GetParam()) {}

    support::QueuedTasks queued{settings};
};

TEST_P(Failure, ToTheFirstEvacuation) {
    const Node failing = add_host({.name = "a"});
    add_host({.name = "b"});
    add_reserve("spare");
    cloud.add_server({.host = "a"});
    std::atomic<Clock::time_point> evacuated{};
    cloud.before("/action", [&] { evacuated = Clock::now(); });
    support::RunningProgram worker({"kestro-dravik-worker"});
    ASSERT_TRUE(support::eventually(
        [] { return !toolkit::task_queue::inspect_registered(support::lab_broker()).empty(); }));
    NodeAvailabilityTracker tracker;
    tracker.track();
    cloud.set_host_state("a", "down");
    for (int pass = 1; pass < settings.SETTINGS_TRACKER.mutex; ++pass) {
        tracker.track();
    }

    const Clock::time_point confirmed = Clock::now();
    tracker.track();
    ASSERT_TRUE(support::eventually([&] { return evacuated.load() != Clock::time_point{}; }));

    EXPECT_EQ(std::ranges::count(clock.sleeps(), settings.HOST_RESTART_TIMEOUT.count()), 1);
    const std::chrono::duration<double, std::milli> taken = evacuated.load() - confirmed;
    bench::report({.what = "Confirming pass to first evacuation, waits aside",
                   .value = taken.count(),
                   .unit = "ms",
                   .at_most = 1000,
                   .backend = GetParam()});
}

ON_EVERY_BACKEND(Failure);

}  // namespace
}  // namespace kestro_dravik::nodes_tracker
