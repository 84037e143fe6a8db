#include "kestro_dravik/node/off_on_purpose.hpp"

#include "kestro_dravik/node/manager.hpp"
#include "support/inventory_test.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::node {
namespace {

using namespace std::chrono_literals;
using namespace testing;

constexpr Seconds listed_up_time{300};
const clock::Time off_at{std::chrono::sys_days{std::chrono::January / 1 / 2030}};

TEST(OffOnPurpose, OnlyASightingAfterTheOffThatShowsTheHostRunsEndsIt) {
    struct Case {
        std::string_view name;
        bool seen_down;
        Sighting sighting;
        OffFinding finding;
    };
    const auto at = [](clock::Seconds after) {
        return off_at + std::chrono::duration_cast<clock::Time::duration>(after);
    };
    const std::vector<Case> cases{
        {"listed before the off", false, {NodeState::DOWN, at(-1s)}, OffFinding::stands},
        {"first seen down", false, {NodeState::DOWN, at(5s)}, OffFinding::seen_down},
        {"down again", true, {NodeState::DOWN, at(9s)}, OffFinding::stands},
        {"still listed up", false, {NodeState::UP, at(60s)}, OffFinding::stands},
        {"confirmed up, never down", false, {NodeState::UP, at(60s), true}, OffFinding::stands},
        {"up, not yet confirmed", true, {NodeState::UP, at(60s)}, OffFinding::stands},
        {"confirmed up after down",
         true,
         {NodeState::UP, at(60s), true},
         OffFinding::back_after_down},
        {"confirmed up, listed before", true, {NodeState::UP, at(-1s), true}, OffFinding::stands},
        {"listed up at the limit", false, {NodeState::UP, at(300s)}, OffFinding::stands},
        {"listed up past the limit",
         false,
         {NodeState::UP, at(301s)},
         OffFinding::listed_up_too_long},
        {"unknown past the limit", false, {"unknown", at(900s)}, OffFinding::stands},
    };
    for (const Case& test : cases) {
        PowerControlHistory off;
        off.created_at = off_at;
        off.action = POWER_OFF;
        off.seen_down = test.seen_down;
        EXPECT_EQ(judge_off(off, test.sighting, listed_up_time), test.finding) << test.name;
    }
}

class SettlingOffs : public support::InventoryTest {};

TEST_F(SettlingOffs, TheStoredRowCarriesTheSightingsAcrossRestartsAndItsEndIsLogged) {
    const Node host = add_host({.name = "a"});
    const Node other = add_host({.name = "b"});
    EXPECT_EQ(NodeManager::power_off(host), POWER_OFF);
    PowerControlHistoryManager::create({.node_id = other.id, .action = INIT});
    clock.advance(1s);

    settle_offs({{.hypervisor_hostname = "a", .state = "down"},
                 {.hypervisor_hostname = "b", .state = "up"}},
                clock::now());
    EXPECT_TRUE(off_on_purpose(host)->seen_down);
    ASSERT_TRUE(off_on_purpose(other));

    settle_off(host, {NodeState::UP, clock::now(), true});
    clock.advance(CONF().HOST_OFF_LISTED_UP_TIME);
    settle_offs({{.hypervisor_hostname = "b", .state = "up"}}, clock::now());
    EXPECT_FALSE(off_on_purpose(host));
    EXPECT_FALSE(off_on_purpose(other));
    EXPECT_THAT(log.infos(),
                Contains("Host \"a\" is no longer off on purpose: it was seen down after it was "
                         "switched off, and is up again."));
    EXPECT_THAT(log.infos(), Contains("Host \"b\" is no longer off on purpose: the compute "
                                      "service still lists it up 301 s after it was switched "
                                      "off."));
}

TEST_F(SettlingOffs, APowerOnThroughTheSystemEndsAnOff) {
    const Node host = add_host({.name = "a", .state = "down"});
    PowerControlHistoryManager::create({.node_id = host.id, .action = POWER_OFF});
    EXPECT_EQ(NodeManager::power_on(host), POWER_ON);
    EXPECT_FALSE(off_on_purpose(host));
}

}  // namespace
}  // namespace kestro_dravik::node
