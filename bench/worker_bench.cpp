#include <atomic>
#include <latch>

#include "bench.hpp"
#include "kestro_dravik/workers/nova_listener/tasks.hpp"
#include "support/database.hpp"
#include "support/fake_cloud.hpp"
#include "support/program.hpp"
#include "support/queued_tasks.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::workers {
namespace {

using TaskWorker = support::DatabaseTest;

TEST_F(TaskWorker, BlockedTasks) {
    const int tasks = bench::scaled(1000);
    toolkit::process::raise_descriptor_limit();
    std::atomic<int> blocked = 0;
    std::latch measured(1);
    support::FakeCloud cloud(settings);
    cloud.before("GET /compute/servers/", [&] {
        ++blocked;
        measured.wait();
    });
    const support::QueuedTasks queued(settings);
    const double delay_time = bench::median_milliseconds(
        tasks, [] { nova_listener::update_server_metadata.delay({"server"}); });
    support::RunningProgram worker({"kestro-dravik-worker"});

    EXPECT_TRUE(support::eventually([&] { return blocked == tasks; })) << blocked;
    const double memory = bench::peak_megabytes(worker.id());
    measured.count_down();

    EXPECT_EQ(worker.stop(), 0);
    bench::report({"Queuing one task, confirmed", delay_time, "ms"});
    bench::report({.what = "Memory with 1,000 tasks waiting for the compute service",
                   .value = memory,
                   .unit = "MB",
                   .at_most = 150});
}

}  // namespace
}  // namespace kestro_dravik::workers
