#include "kestro_dravik/workers/nodes_tracker/mutex.hpp"

#include <set>

#include "kestro_dravik/node/constants.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using node::NodeState;
using Words = std::vector<std::string>;

class PendingChanges : public testing::Test {
protected:
    void add(const std::string& host, std::string_view state, int attempts = 1) {
        const StateHandler handler{
            .action = [this](const std::string& name) { handled_ += name; },
            .check =
                [this](const std::string& name, const PendingChange& change) {
                    seen_at.push_back(change.seen_at);
                    if (vetoed.contains(name)) {
                        throw HandlerCheckError("No.");
                    }
                },
            .is_held_back = [this](const std::string& name) { return held.contains(name); }};
        table_.add(host, {state, handler, attempts, clock.uptime()});
    }

    // The hosts that each of so many steps handles.
    Words steps(int count) {
        Words result;
        while (count-- > 0) {
            clock.advance(Seconds(10));
            table_.step();
            result.push_back(std::exchange(handled_, ""));
        }
        return result;
    }

    support::LogCapture log;
    support::FakeClock clock;
    std::set<std::string> vetoed;
    std::set<std::string> held;
    std::vector<Seconds> seen_at;

private:
    MutexObject table_;
    std::string handled_;
};

TEST_F(PendingChanges, UpsComeFirstAndDownsOneAtATime) {
    add("a", NodeState::DOWN, 2);
    add("b", NodeState::DOWN, 2);
    add("c", NodeState::UP, 2);
    add("d", NodeState::UP, 2);

    EXPECT_EQ(steps(4), (Words{"", "cda", "b", ""}));
}

TEST_F(PendingChanges, AVetoStartsTheCountAndTheTimeAnew) {
    const Seconds start = clock.uptime();
    vetoed = {"a"};
    add("a", NodeState::DOWN, 2);
    EXPECT_EQ(steps(2), (Words{"", ""}));

    vetoed.clear();
    EXPECT_EQ(steps(3), (Words{"", "a", ""}));
    EXPECT_EQ(seen_at, (std::vector{start, start + Seconds(20)}));
    EXPECT_THAT(log.warnings(),
                testing::ElementsAre("Hypervisor \"a\" is down, but is left alone for now: No."));
}

TEST_F(PendingChanges, AHostThatIsVetoedOrHeldBackKeepsNoOtherWaiting) {
    held = {"a"};
    vetoed = {"b"};
    add("a", NodeState::DOWN);
    add("b", NodeState::DOWN);
    add("c", NodeState::DOWN);
    EXPECT_EQ(steps(3), (Words{"", "c", ""}));

    held.clear();
    EXPECT_EQ(steps(1), Words{"a"});
}

}  // namespace
}  // namespace kestro_dravik::nodes_tracker
