#include "bench.hpp"
#include "kestro_dravik/workers/nodes_sync/sync.hpp"
#include "support/database.hpp"
#include "support/fake_cloud.hpp"
#include "support/nodes.hpp"

namespace kestro_dravik::workers::nodes_sync {
namespace {

using NodeSyncer = support::EveryBackendTest;

TEST_P(NodeSyncer, UnchangedPass) {
    support::FakeCloud cloud(settings);
    sql::Transaction seeding(get_db_session());
    for (int number = 0; number < bench::scaled(5000); ++number) {
        const auto host = cloud.add_host({.name = format("node-{}", number)});
        support::make_node(host.name, {.hypervisor_id = host.id});
    }
    seeding.commit();
    const auto nova = kestro_client::get_admin_nova_client(settings);
    Listings listings;
    sync(nova, listings);  // Makes the default node type.
    const auto writes = get_db_engine()->write_count();

    const double time = bench::median_milliseconds(5, [&] {
        sync(nova, listings);
        update_power_states();
    });

    EXPECT_EQ(get_db_engine()->write_count(), writes);
    bench::report({.what = "Unchanged pass over 5,000 hypervisors",
                   .value = time,
                   .unit = "ms",
                   .at_most = 1000,
                   .backend = GetParam()});
}

ON_EVERY_BACKEND(NodeSyncer);

}  // namespace
}  // namespace kestro_dravik::workers::nodes_sync
