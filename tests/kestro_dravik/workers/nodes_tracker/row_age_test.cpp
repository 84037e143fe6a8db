#include "kestro_dravik/workers/nodes_tracker/row_age.hpp"

#include "kestro_dravik/core/db.hpp"
#include "support/inventory_test.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

class RowAge : public support::InventoryTest {};

// The row is first read, then read again 30 s later by our monotonic clock, while our calendar
// may be stepped in between.
TEST_F(RowAge, IsReadAgainstTheDatabasesClockOnceAndGrowsByOurs) {
    const struct {
        std::string name;
        Seconds dated;  // Against the database's clock at the first read.
        Seconds our_step;
        double first;
        double later;
    } cases[] = {
        {"just made", Seconds(0), Seconds(0), 0, 30},
        {"made by a clock behind", Seconds(-100), Seconds(0), 100, 130},
        {"dated in the future", Seconds(3600), Seconds(0), 0, 30},
        {"our calendar stepped forward", Seconds(0), Seconds(3600), 0, 30},
        {"our calendar stepped back", Seconds(0), Seconds(-3600), 0, 30},
    };
    Id row = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RowAges ages;
        const clock::Time created_at =
            database_now() + std::chrono::round<clock::Time::duration>(test.dated);
        EXPECT_NEAR(ages.of("node", ++row, created_at).age.count(), test.first, 1);
        clock.step(test.our_step);
        clock.advance(Seconds(30));
        const auto [age, is_first_read] = ages.of("node", row, created_at);
        EXPECT_NEAR(age.count(), test.later, 1);
        EXPECT_FALSE(is_first_read);
        EXPECT_TRUE(ages.of("node", row + 1000, created_at).is_first_read);
    }
}

}  // namespace
}  // namespace kestro_dravik::nodes_tracker
