#include "bench.hpp"
#include "kestro_dravik/workers/nodes_tracker/tracker.hpp"
#include "support/database.hpp"
#include "support/fake_cloud.hpp"
#include "support/nodes.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using Tracker = support::EveryBackendTest;

// The time that the fake compute service takes to write its five pages is part of the figure.
TEST_P(Tracker, Pass) {
    support::FakeCloud cloud(settings);
    sql::Transaction transaction(get_db_session());
    for (int number = 0; number < bench::scaled(5000); ++number) {
        const auto host = cloud.add_host({.name = format("compute-{}.example.org", number)});
        support::make_node(host.name, {.hypervisor_id = host.id, .power_state = POWER_ON});
    }
    transaction.commit();
    NodeAvailabilityTracker tracker;
    constexpr int passes = 11;
    const auto statements_before = get_db_engine()->statement_count();

    const double pass = bench::median_milliseconds(passes, [&] { tracker.track(); });

    EXPECT_EQ(get_db_engine()->statement_count() - statements_before, passes);
    bench::report({.what = "One pass over 5,000 hypervisors",
                   .value = pass,
                   .unit = "ms",
                   .at_most = 250,
                   .backend = GetParam()});
}

ON_EVERY_BACKEND(Tracker);

}  // namespace
}  // namespace kestro_dravik::nodes_tracker
