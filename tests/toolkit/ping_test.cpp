#include "toolkit/ping.hpp"

#include "support/stand_ins.hpp"
#include "support/testing.hpp"
#include "toolkit/file.hpp"
#include "toolkit/format.hpp"
#include "toolkit/interrupt.hpp"

namespace toolkit {
namespace {

TEST(Ping, AsksTheHostAndNeverTakesItForAnOption) {
    EXPECT_TRUE(ping::answers("127.0.0.1"));
    EXPECT_FALSE(ping::answers("-V"));  // As an option it prints the version and succeeds.
}

TEST(Ping, WaitsForASilentHostNoLongerThanItIsTold) {
    const support::TemporaryFolder folder;
    const support::StandIns programs;
    programs.add("ping", format("echo \"$@\" >>{}; exit 1", folder / "calls"));

    EXPECT_FALSE(ping::answers("a", 1, clock::Seconds(0.25)));
    EXPECT_FALSE(ping::answers("b", 4));

    EXPECT_EQ(file::read(folder / "calls"), "-c 1 -W 0.250 -- a\n-c 4 -- b\n");
}

TEST(Ping, GivesNoVerdictWhenItIsCutShort) {
    const support::StandIns programs;
    programs.add("ping", "kill -KILL $$");
    EXPECT_THAT([] { ping::answers("a"); },
                support::Raises<std::runtime_error>("The ping of a was ended by signal 9."));

    interrupt::catch_signals();
    programs.add("ping", "kill -INT $PPID; exit 1");
    EXPECT_THROW(ping::answers("a"), KeyboardInterrupt);
    interrupt::clear();
}

}  // namespace
}  // namespace toolkit
