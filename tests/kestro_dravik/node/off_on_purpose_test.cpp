#include "kestro_dravik/node/off_on_purpose.hpp"

#include "kestro_dravik/node/manager.hpp"
#include "support/inventory_test.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::node {
namespace {

using namespace std::chrono_literals;
using namespace testing;

constexpr Seconds listed_up_time{300};

// By our monotonic clock: the row was first read at 100 s, and the host has been listed as it is
// now since 120 s.
TEST(OffOnPurpose, OnlyASightingAfterTheOffThatShowsTheHostRunsEndsIt) {
    struct Case {
        std::string_view name;
        bool seen_down;
        Sighting sighting;
        OffFinding finding;
    };
    const OffSeen seen{.read_at = Seconds(100), .listed_so_since = Seconds(120)};
    const std::vector<Case> cases{
        {"listed before the read", false, {NodeState::DOWN, Seconds(99)}, OffFinding::stands},
        {"listed at the read", false, {NodeState::DOWN, Seconds(100)}, OffFinding::seen_down},
        {"first seen down", false, {NodeState::DOWN, Seconds(105)}, OffFinding::seen_down},
        {"down again", true, {NodeState::DOWN, Seconds(109)}, OffFinding::stands},
        {"still listed up", false, {NodeState::UP, Seconds(160)}, OffFinding::stands},
        {"confirmed up, never down",
         false,
         {NodeState::UP, Seconds(160), true},
         OffFinding::stands},
        {"up, not yet confirmed", true, {NodeState::UP, Seconds(160)}, OffFinding::stands},
        {"confirmed up after down",
         true,
         {NodeState::UP, Seconds(160), true},
         OffFinding::back_after_down},
        {"confirmed up, listed before",
         true,
         {NodeState::UP, Seconds(99), true},
         OffFinding::stands},
        {"listed up at the limit", false, {NodeState::UP, Seconds(420)}, OffFinding::stands},
        {"listed up past the limit",
         false,
         {NodeState::UP, Seconds(421)},
         OffFinding::listed_up_too_long},
        {"unknown past the limit", false, {"unknown", Seconds(900)}, OffFinding::stands},
    };
    for (const Case& test : cases) {
        PowerControlHistory off;
        off.action = POWER_OFF;
        off.seen_down = test.seen_down;
        EXPECT_EQ(judge_off(off, test.sighting, seen, listed_up_time), test.finding) << test.name;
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
                clock::uptime());
    EXPECT_TRUE(off_on_purpose(host)->seen_down);
    ASSERT_TRUE(off_on_purpose(other));

    settle_off(host, {NodeState::UP, clock::uptime(), true});
    clock.advance(CONF().HOST_OFF_LISTED_UP_TIME);
    settle_offs({{.hypervisor_hostname = "b", .state = "up"}}, clock::uptime());
    EXPECT_FALSE(off_on_purpose(host));
    EXPECT_TRUE(off_on_purpose(other));
    clock.advance(1s);
    settle_offs({{.hypervisor_hostname = "b", .state = "up"}}, clock::uptime());
    EXPECT_FALSE(off_on_purpose(other));
    EXPECT_THAT(log.infos(),
                Contains("Host \"a\" is no longer off on purpose: it was seen down after it was "
                         "switched off, and is up again."));
    EXPECT_THAT(log.infos(), Contains("Host \"b\" is no longer off on purpose: the compute "
                                      "service still lists it up, for 301 s now since it was "
                                      "switched off."));
}

// The row's stored time and our calendar may step as they will: only our own listings count.
TEST_F(SettlingOffs, AnOffIsListedUpTooLongOnlyByOurOwnListings) {
    for (const Seconds step : {Seconds(-3600), Seconds(3600)}) {
        SCOPED_TRACE(step.count());
        const Node host = add_host({.name = format("stepped {}", step.count())});
        EXPECT_EQ(NodeManager::power_off(host), POWER_OFF);
        const auto off = *off_on_purpose(host);
        PowerControlHistoryManager::update_one(
            off, {set(&PowerControlHistory::created_at,
                      *off.created_at + std::chrono::round<clock::Time::duration>(step))});
        clock.step(step);
        const std::vector<kestro_client::Hypervisor> up{
            {.hypervisor_hostname = *host.name, .state = "up"}};
        settle_offs(up, clock::uptime());
        clock.advance(CONF().HOST_OFF_LISTED_UP_TIME);
        settle_offs(up, clock::uptime());
        EXPECT_TRUE(off_on_purpose(host));

        clock.advance(1s);
        settle_offs(up, clock::uptime());
        EXPECT_FALSE(off_on_purpose(host));
    }
}

TEST_F(SettlingOffs, APowerOnThroughTheSystemEndsAnOff) {
    const Node host = add_host({.name = "a", .state = "down"});
    PowerControlHistoryManager::create({.node_id = host.id, .action = POWER_OFF});
    EXPECT_EQ(NodeManager::power_on(host), POWER_ON);
    EXPECT_FALSE(off_on_purpose(host));
}

}  // namespace
}  // namespace kestro_dravik::node
