#include "toolkit/first_seen.hpp"

#include "support/testing.hpp"

namespace toolkit::clock {
namespace {

TEST(FirstSeen, AValueIsDatedByItsFirstReadAndOnlyAChangeIsNews) {
    struct Read {
        std::string value;
        double at;
        double since;
        bool has_changed;
    };
    // The values are times that another clock wrote: behind ours, stepped forward and back.
    const std::vector<Read> reads{
        {"2020-01-01T00:00:00", 10, 10, false}, {"2020-01-01T00:00:00", 11, 10, false},
        {"2020-01-01T00:00:02", 12, 12, true},  {"2020-01-01T05:00:00", 13, 13, true},
        {"2020-01-01T00:00:01", 14, 14, true},  {"2020-01-01T00:00:01", 90, 14, false},
    };
    FirstSeen seen;
    for (const Read& read : reads) {
        const auto [since, has_changed] = seen.read("file", read.value, Seconds(read.at));
        EXPECT_EQ(since.count(), read.since) << read.at;
        EXPECT_EQ(has_changed, read.has_changed) << read.at;
    }
    EXPECT_EQ(seen.read("other", "2020-01-01T00:00:01", Seconds(91)).since.count(), 91);
}

TEST(FirstSeen, AForgottenKeyStartsAnew) {
    FirstSeen seen;
    seen.read("a", "1", Seconds(1));
    seen.read("b", "1", Seconds(1));
    seen.read("c", "1", Seconds(1));
    seen.forget("a");
    seen.forget_all_but([](const std::string& key) { return key == "b"; });

    EXPECT_EQ(seen.read("a", "2", Seconds(5)).has_changed, false);
    EXPECT_EQ(seen.read("b", "2", Seconds(5)).has_changed, true);
    EXPECT_EQ(seen.read("c", "1", Seconds(5)).since.count(), 5);
}

}  // namespace
}  // namespace toolkit::clock
