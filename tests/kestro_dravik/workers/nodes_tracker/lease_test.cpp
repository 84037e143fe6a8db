#include "kestro_dravik/workers/nodes_tracker/lease.hpp"

#include "kestro_dravik/core/db.hpp"
#include "support/database.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

class Lease : public support::EveryBackendTest {
protected:
    // As its life would, on the database's clock.
    static void run_out() {
        get_db_session().execute({format("UPDATE tracker_lease SET expires_at = {} - 1",
                                         get_db_engine()->backend().now_in_milliseconds)});
    }

    const TrackerLease first;
    const TrackerLease second;
};

TEST_P(Lease, OneTrackerHoldsItUntilItRunsOutAndTheOtherTakesItOver) {
    EXPECT_TRUE(first.renew());
    EXPECT_TRUE(first.renew());
    EXPECT_FALSE(second.renew());
    EXPECT_THROW(second.confirm(), LeaseLost);

    run_out();
    EXPECT_TRUE(second.renew());
    EXPECT_THAT(
        [&] { first.confirm(); },
        support::Raises<LeaseLost>("Another tracker holds the lease now: this one stands by."));
    EXPECT_NE(first.holder(), second.holder());

    first.release();
    EXPECT_FALSE(first.renew());
    second.release();
    EXPECT_TRUE(first.renew());
}

// The keeper renews it through every wait of a handling, so no wait counts.
TEST_P(Lease, LastsAFewPassesAndTheLongestCall) {
    settings.SETTINGS_TRACKER.loop_time = Seconds(10);
    settings.HOST_RESTART_TIMEOUT = Seconds(900);
    EXPECT_EQ(TrackerLease::life().count(), 120);
}

TEST_P(Lease, TheKeeperRenewsOnlyALeaseThatItsTrackerHolds) {
    settings.SETTINGS_TRACKER.loop_time = Seconds(0.01);
    ASSERT_TRUE(first.renew());
    const auto expiry = [] {
        return get_db_session().execute({"SELECT expires_at FROM tracker_lease"}).rows.at(0).at(0);
    };
    const sql::Value taken = expiry();
    {
        const LeaseKeeper idle(second);
        const LeaseKeeper keeper(first);
        EXPECT_TRUE(support::eventually([&] { return expiry() != taken; }));
    }
    EXPECT_FALSE(second.is_held());
    run_out();
    EXPECT_TRUE(second.renew());
}

ON_EVERY_BACKEND(Lease);

}  // namespace
}  // namespace kestro_dravik::nodes_tracker
