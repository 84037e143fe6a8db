#include "host_test.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::host {
namespace {

struct Evacuating : HostTest {
    Evacuating() { cloud.set_host_state("a", "down"); }

    void evacuate() const { run_evacuation({"a", caller}, session()); }
};

TEST_F(Evacuating, MovesAllServersOfTheHostSeveralAtATime) {
    std::vector<std::string> ids(25);
    std::ranges::generate(ids, [&] { return add_server(); });
    const std::string stopped = add_server("SHUTOFF");
    add_server("ACTIVE", "spare");
    std::size_t first_requests = 0;
    clock.on_sleep = [&](Seconds) {
        first_requests = first_requests > 0 ? first_requests : cloud.calls("evacuate").size();
    };

    evacuate();

    EXPECT_THAT(
        ids, testing::Each(testing::ResultOf([&](auto id) { return where(id); }, "ACTIVE on b")));
    EXPECT_EQ(where(stopped), "SHUTOFF on b");
    EXPECT_EQ(std::pair(first_requests, cloud.calls("evacuate").size()), std::pair(10UL, 26UL));
    const JournalEntry entry = JournalManager::get_many().at(0);
    EXPECT_EQ(std::tie(entry.action, entry.success, entry.user_name, entry.global_request_id),
              std::tuple("dravik.evacuate_host", true, "operator", "req-1"));
}

TEST_F(Evacuating, IsRefusedWhileTheHostIsUp) {
    add_server();
    cloud.set_host_state("a", "up");

    EXPECT_THROW(evacuate(), HostEvacuationNotAllowed);
    EXPECT_THAT(cloud.calls("/action"), IsEmpty());
    EXPECT_THAT(journal(), ElementsAre("a dravik.evacuate_host failed"));
}

// One try, whose every kind of failure is told; what a repeat does is shown below.
TEST_F(Evacuating, GoesOnPastFailuresAndNamesThoseLeft) {
    settings.EVACUATION_RETRIES = 0;
    const std::string paused = add_server("PAUSED");
    const std::string homeless = add_server();
    const std::string cursed = add_server();
    const std::string stuck = cloud.add_server({.task_state = "rebuilding", .host = "a"});
    const std::string deleted = add_server();
    const std::string sound = add_server();
    make_immovable(homeless);
    cloud.fail(cursed + "/action", 500);
    cloud.fail(deleted, 404);

    EXPECT_THAT([&] { evacuate(); },
                Raises<EvacuationError>(AllOf(
                    HasSubstr(paused + " (Cannot 'evacuate'"), HasSubstr(homeless + " (No valid"),
                    HasSubstr(cursed + " (Injected"), HasSubstr(stuck + " (timed out"),
                    Not(HasSubstr(deleted)), Not(HasSubstr(sound)))));
    EXPECT_EQ(where(sound), "ACTIVE on b");
    EXPECT_THAT(journal(), ElementsAre("a dravik.evacuate_host failed"));
}

TEST_F(Evacuating, RidesOutShortOutagesButNotALastingOne) {
    const std::string id = add_server();
    for (const char* part : {"/identity", "/os-services", "/servers/detail", "/action"}) {
        cloud.fail(part, 503, 20);
    }
    evacuate();
    EXPECT_EQ(where(id), "ACTIVE on b");

    cloud.fail("/compute");
    EXPECT_THROW(evacuate(), kestro_client::NovaClientErr);
    EXPECT_THAT(journal(), ElementsAre("a dravik.evacuate_host", "a dravik.evacuate_host failed"));
}

TEST_F(Evacuating, ARepeatAwaitsWhatTheFirstRunBegan) {
    const std::string id = add_server();
    clock.on_sleep = [](Seconds) { throw toolkit::KeyboardInterrupt(); };
    EXPECT_THROW(evacuate(), toolkit::KeyboardInterrupt);
    clock.on_sleep = nullptr;

    evacuate();

    EXPECT_EQ(where(id), "ACTIVE on b");
    EXPECT_THAT(cloud.calls("evacuate"), SizeIs(1));
}

// As when the zone has no room until its reserve node has booted.
TEST_F(Evacuating, IsTriedAgainWhileTheHostIsDownAndMovesNothingTwice) {
    const std::string early = add_server();
    const std::string late = add_server();
    make_immovable(late);
    clock.on_sleep = [&](Seconds slept) {
        if (slept == 60s) {
            cloud.change([](World& world) { world.immovable.clear(); });
        }
    };

    evacuate();

    EXPECT_EQ(std::pair(where(early), where(late)), std::pair("ACTIVE on b"s, "ACTIVE on b"s));
    EXPECT_THAT(cloud.calls(early + "/action"), SizeIs(1));
    EXPECT_THAT(cloud.calls(late + "/action"), SizeIs(3));
    EXPECT_THAT(log.warnings(), Contains(AllOf(HasSubstr(late + " (No valid host"),
                                               HasSubstr("Trying again in 30 s, 6 more"))));
    EXPECT_EQ(JournalManager::get_many().back().message, "Servers evacuated: 2");
}

// Both end the task as a failure: then either its servers are rebooted where they are, or the
// operators are told which are left.
TEST_F(Evacuating, StopsTryingAtTheBoundOrWhenTheHostIsUp) {
    settings.EVACUATION_RETRIES = 2;
    const std::string id = add_server();
    make_immovable(id);
    EXPECT_THAT([&] { evacuate(); }, Raises<EvacuationError>(HasSubstr(id + " (No valid host")));
    EXPECT_THAT(cloud.calls(id + "/action"), SizeIs(3));

    clock.on_sleep = [&](Seconds slept) {
        if (slept == 30s) {
            cloud.set_host_state("a", "up");
        }
    };
    EXPECT_THROW(evacuate(), HostEvacuationNotAllowed);
    EXPECT_THAT(cloud.calls(id + "/action"), SizeIs(4));
    EXPECT_THAT(journal(),
                ElementsAre("a dravik.evacuate_host failed", "a dravik.evacuate_host failed"));
}

// As when a worker that was killed had asked for it, and the move ends just before the repeat asks.
TEST_F(Evacuating, AServerThatHasJustMovedIsNoFailure) {
    const std::string id = add_server();
    cloud.before(id + "/action",
                 [&] { cloud.change([&](auto& world) { world.server(id).host = "b"; }); });

    evacuate();

    EXPECT_EQ(where(id), "ACTIVE on b");
    EXPECT_THAT(journal(), ElementsAre("a dravik.evacuate_host"));
}

TEST_F(Evacuating, NeedsNoNode) {
    const std::string id = add_server("ACTIVE", "spare");
    cloud.set_host_state("spare", "down");

    run_evacuation({"spare", caller}, session());

    EXPECT_EQ(where(id), "ACTIVE on b");
}

struct DecommissionCase {
    const char* state;
    Decommission order;
    std::vector<std::string> outcome;  // Of a running and of a stopped server.
    const char* error;
};

struct Decommissioning : HostTest, testing::WithParamInterface<DecommissionCase> {};

TEST_P(Decommissioning, MovesServersOnlyInTheAllowedWays) {
    auto [state, order, outcome, error] = GetParam();
    const std::string running = add_server();
    const std::string stopped = add_server("SHUTOFF");
    cloud.set_host_state("a", state);
    order.host_name = "a";

    std::string thrown;
    try {
        run_decommission(order, session());
    } catch (const std::exception& failure) {
        thrown = toolkit::type_name(failure);
    }

    EXPECT_EQ(thrown, error);
    EXPECT_EQ((std::vector{where(running), where(stopped)}), outcome);
    EXPECT_EQ(JournalManager::get_many().at(0).success, thrown.empty());
    EXPECT_THAT(cloud.calls(running + "/action migrate"),
                SizeIs(thrown.empty() && order.allow_migrate && !order.allow_live_migrate));
}

const DecommissionCase decommissions[] = {
    {"up", {.allow_evacuate = true}, {"ACTIVE on a", "SHUTOFF on a"}, "MigrationError"},
    {"up", {.allow_live_migrate = true}, {"ACTIVE on b", "SHUTOFF on a"}, "MigrationError"},
    {"up", {.allow_migrate = true}, {"ACTIVE on b", "SHUTOFF on b"}, ""},
    {"up",
     {.allow_live_migrate = true, .allow_migrate = true},
     {"ACTIVE on b", "SHUTOFF on b"},
     ""},
    {"down", {.allow_migrate = true}, {"ACTIVE on a", "SHUTOFF on a"}, "HostEvacuationNotAllowed"},
    {"down", {.allow_evacuate = true}, {"ACTIVE on b", "SHUTOFF on b"}, ""},
};

INSTANTIATE_TEST_SUITE_P(, Decommissioning, testing::ValuesIn(decommissions));

}  // namespace
}  // namespace kestro_dravik::host
