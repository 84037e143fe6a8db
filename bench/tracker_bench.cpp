#include "bench.hpp"
#include "kestro_dravik/workers/nodes_tracker/tracker.hpp"
#include "support/database.hpp"
#include "support/fake_cloud.hpp"
#include "support/nodes.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using Tracker = support::EveryBackendTest;

// What one pass asks of the database while no host has failed, whatever the number of hosts.
const std::vector<std::string> statements_of_a_pass{
    "the renewal of the lease",
    "the nodes whose newest power action is an off",
    "the failures whose handling is not finished",
};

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

    EXPECT_EQ(get_db_engine()->statement_count() - statements_before,
              passes * static_cast<int>(statements_of_a_pass.size()))
        << "One pass should make these statements alone: "
        << toolkit::text::join(statements_of_a_pass, "; ");
    bench::report({.what = "One pass over 5,000 hypervisors",
                   .value = pass,
                   .unit = "ms",
                   .at_most = 250,
                   .backend = GetParam()});
}

ON_EVERY_BACKEND(Tracker);

}  // namespace
}  // namespace kestro_dravik::nodes_tracker
