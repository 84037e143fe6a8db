#include "kestro_dravik/workers/nodes_tracker/tracker.hpp"

#include <functional>
#include <future>
#include <mutex>

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"
#include "kestro_dravik/power_control/operations.hpp"
#include "kestro_dravik/workers/nodes_tracker/handling.hpp"
#include "kestro_dravik/workers/nodes_tracker/initializer.hpp"
#include "kestro_dravik/workers/nodes_tracker/lease.hpp"
#include "support/inventory_test.hpp"
#include "support/program.hpp"
#include "support/queued_tasks.hpp"
#include "support/testing.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using node::NodeManager;
using support::history_of;
using support::journal;
using Words = std::vector<std::string>;
using Writes = support::FakeRelayModule::Writes;
using namespace testing;

constexpr Seconds restart_wait{300};
constexpr Seconds minute{60};

// "a" (coil 0) is the host that fails, "b" its neighbour, and "spare" (coil 2) the reserve.
class Tracker : public support::InventoryTest {
protected:
    Tracker() { tracker->track(); }

    void passes(int count) {
        while (count-- > 0) {
            tracker->track();
        }
    }

    // A tracker of this process that starts afresh, with nothing in its memory.
    void start_another_tracker() { tracker.emplace(); }

    // Kills "a" and runs the passes that confirm it.
    void fail_host() {
        cloud.set_host_state("a", "down");
        passes(3);
    }

    // Something that happens once, while the tracker makes a wait of that length.
    void during(Seconds wait, std::function<void()> event) {
        clock.on_sleep = [wait, event](Seconds slept) mutable {
            if (slept == wait && event) {
                std::exchange(event, nullptr)();
            }
        };
    }

    auto waits_of(Seconds length) const {
        return std::ranges::count(clock.sleeps(), length.count());
    }

    Words evacuated() const {
        Words hosts;
        for (const Json& task : tasks.take()) {
            hosts.push_back(task.at(1).at(0));
        }
        return hosts;
    }

    // The task ids of the evacuations queued since the last call.
    Words evacuation_ids() const {
        Words ids;
        for (const auto& message : tasks.BrokerQueue::take()) {
            ids.push_back(toolkit::task_queue::read_call(message).id);
        }
        return ids;
    }

    Words reboots() const { return cloud.calls("reboot"); }

    void expect_nothing_done() const {
        EXPECT_THAT(relays.switchings(), IsEmpty());
        EXPECT_THAT(evacuated(), IsEmpty());
    }

    void take_broker_away() { settings.RABBIT_QUEUES.PORT = support::unused_port(); }

    // Makes every read of the table fail, as a database that is away would.
    static void rename_table(const char* from, const char* to) {
        get_db_session().execute({format("ALTER TABLE {} RENAME TO {}", from, to)});
    }

    support::QueuedTasks tasks{settings};
    const Node a = add_host({.name = "a"});
    const Node b = add_host({.name = "b"});
    const Node spare = add_reserve("spare");
    const std::string server = cloud.add_server({.host = "a"});
    std::optional<NodeAvailabilityTracker> tracker{std::in_place};
};

TEST_F(Tracker, AHostThatStaysDeadIsResetReplacedAndEvacuatedOnce) {
    cloud.set_host_state("a", "down");
    passes(2);
    expect_nothing_done();
    during(restart_wait, [&] { cloud.revoke_tokens(); });
    passes(8);

    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on", "2 on"));
    EXPECT_THAT(journal(), ElementsAre("a dravik.node_down_handler_started", "a dravik.reset",
                                       "spare dravik.power_on", "spare dravik.move_from_reserve",
                                       "a dravik.evacuate"));
    const auto entries = JournalManager::get_many();
    EXPECT_EQ(entries.at(0).request_id.value(), entries.at(2).global_request_id);
    EXPECT_EQ(waits_of(minute), 0);
    EXPECT_THAT(reboots(), IsEmpty());

    const Json queued = tasks.take();
    ASSERT_THAT(queued, SizeIs(1));
    EXPECT_EQ(queued[0][0], "kestro_dravik.host.tasks.evacuate_host");
    const std::string token = queued[0][2].value("token", "");
    EXPECT_EQ(queued[0][1], Json::array({"a"}));
    EXPECT_EQ(toolkit::dump_json(queued[0][2]),
              toolkit::dump_json({{"token", token}, {"project_id", "project"}}));
    EXPECT_TRUE(kestro_client::KeystoneClient(kestro_client::Session::for_admin(settings))
                    .tokens.validate(token));
    EXPECT_THAT(log.text(), Not(HasSubstr(token)));
}

TEST_F(Tracker, AHostThatComesBackGetsTheServersThatRanOnItRebooted) {
    const std::string moved = cloud.add_server({.host = "a"});
    const std::string last = cloud.add_server({.host = "a"});
    cloud.add_server({.status = "SHUTOFF", .host = "a"});
    cloud.add_server({.host = "b"});
    cloud.fail(server + "/action", 409);
    during(restart_wait, [&] {
        cloud.set_host_state("a", "up");
        cloud.change([&](auto& world) { world.server(moved).host = "b"; });
    });

    fail_host();
    passes(4);

    EXPECT_THAT(reboots(), ElementsAre(HasSubstr(server), HasSubstr(last)));
    EXPECT_THAT(journal(), ElementsAre("a dravik.node_down_handler_started", "a dravik.reset"));
    EXPECT_THAT(evacuated(), IsEmpty());
}

TEST_F(Tracker, AFlapOrAnUnknownStateIsNoFailure) {
    for (const char* state : {"down", "down", "up", "down", "down", "up", "unknown", "unknown",
                              "unknown", "unknown", "up"}) {
        cloud.set_host_state("a", state);
        passes(1);
    }

    expect_nothing_done();
    EXPECT_THAT(log.infos(), Contains("Got unhandled status: unknown on a."));
}

TEST_F(Tracker, AHostSwitchedOffOnPurposeIsLeftAloneUntilItHasBeenUp) {
    NodeManager::power_off(a);
    clock.advance(Seconds(1));
    fail_host();
    passes(4);
    EXPECT_THAT(journal(), ElementsAre("a dravik.node_down_handler_started"));

    cloud.set_host_state("a", "up");
    passes(4);
    EXPECT_THAT(log.infos(), Contains("Host \"a\" is no longer off on purpose: it was seen down "
                                      "after it was switched off, and is up again."));
    fail_host();
    EXPECT_THAT(history_of(a), ElementsAre("power_off inactive", "reset"));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

// The device may carry out later what it did not confirm, but a port that still reads on shows
// that the host died with its power on.
TEST_F(Tracker, AnOffThatNoDeviceConfirmedGivesWayToAPortThatReadsOn) {
    relays.writes = support::FakeRelayModule::Writes::unconfirmed;
    EXPECT_THROW(NodeManager::power_off(a), power_control::PowerSentNotConfirmed);
    relays.writes = support::FakeRelayModule::Writes::obeyed;
    fail_host();

    EXPECT_THAT(log.warnings(), Contains("Host \"a\" is down and its port reads on, and no device "
                                         "confirmed its power_off: it is handled as a failure."));
    EXPECT_THAT(history_of(a), ElementsAre("power_off inactive unconfirmed", "reset"));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

// An operator's off that lands while the tracker asks the compute service, just before the reset.
TEST_F(Tracker, AnOffOnPurposeJustBeforeTheResetStopsIt) {
    std::once_flag switched_off;
    cloud.before("status=ACTIVE", [&] {
        std::call_once(switched_off, [&] {
            relays.set(0, false);
            node::PowerControlHistoryManager::create({.node_id = a.id, .action = POWER_OFF});
        });
    });
    fail_host();

    EXPECT_THAT(log.infos(),
                Contains("Host \"a\" is down and stays off on purpose: its port reads off."));
    EXPECT_THAT(history_of(a), ElementsAre("power_off"));
    EXPECT_THAT(relays.switchings(), IsEmpty());
    EXPECT_THAT(evacuated(), IsEmpty());
}

// Switched off again just as it came back, while the tracker still sees the up from before.
TEST_F(Tracker, AnUpThatMayPredateAPowerOffDoesNotUndoIt) {
    NodeManager::power_off(a);
    fail_host();
    cloud.set_host_state("a", "up");
    NodeManager::power_off(a);
    passes(1);
    fail_host();

    EXPECT_THAT(history_of(a), ElementsAre("power_off", "power_off"));
    EXPECT_THAT(evacuated(), IsEmpty());
}

TEST_F(Tracker, SomebodyElsesResetIsGivenItsTime) {
    NodeManager::reset(a);
    fail_host();
    clock.advance(restart_wait - minute);
    passes(4);
    EXPECT_THAT(journal(), IsEmpty());

    clock.advance(minute);
    passes(1);
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

// As after a step of the clock back: the row is dated an hour ahead of our database's clock, and
// our own calendar is stepped back too. The hold counts from the tracker's first read of the row.
TEST_F(Tracker, AResetDatedInTheFutureIsGivenItsTimeAndNoMore) {
    NodeManager::reset(a);
    const PowerControlHistory reset = *node::PowerControlHistoryManager::last_action(a);
    node::PowerControlHistoryManager::update_one(
        reset, {set(&PowerControlHistory::created_at, *reset.created_at + std::chrono::hours(1))});
    clock.step(Seconds(-1800));
    fail_host();
    clock.advance(restart_wait - minute);
    passes(4);
    EXPECT_THAT(journal(), IsEmpty());

    clock.advance(minute);
    passes(1);
    EXPECT_THAT(evacuated(), ElementsAre("a"));
    EXPECT_THAT(log.infos(),
                Contains(StartsWith("Hypervisor \"a\" is down and held back until ")).Times(1));
}

// As a reserve node whose change to down, after it was switched off, is still pending when the
// handling of another host starts it.
TEST_F(Tracker, AHostThatWasJustSwitchedOnIsGivenItsTimeToBoot) {
    relays.set(0, false);
    cloud.set_host_state("a", "down");
    passes(1);
    NodeManager::power_on(a);
    passes(4);
    EXPECT_THAT(history_of(a), ElementsAre("power_on"));

    clock.advance(restart_wait);
    passes(1);
    EXPECT_THAT(history_of(a), ElementsAre("power_on", "reset"));
}

// It starts no boot, and so gives the host's death no time.
TEST_F(Tracker, APowerOnThatFoundTheHostRunningHoldsNothingBack) {
    NodeManager::power_on(a);
    fail_host();

    EXPECT_THAT(history_of(a), ElementsAre("power_on inactive", "reset"));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

// As when this tracker is frozen past the life of its lease while it waits after the reset.
TEST_F(Tracker, ATrackerThatHasLostItsLeaseTakesNoFurtherStep) {
    const TrackerLease other;
    during(restart_wait, [&] {
        get_db_session().execute({"UPDATE tracker_lease SET expires_at = 0"});
        EXPECT_TRUE(other.renew());
    });

    fail_host();
    passes(4);

    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on"));
    EXPECT_THAT(evacuated(), IsEmpty());
    EXPECT_THAT(log.infos(), Contains(format("Tracker {} holds the lease: tracker {} stands by.",
                                             other.holder(), tracker_lease().holder())));
    EXPECT_THAT(journal(), ElementsAre("a dravik.node_down_handler_started", "a dravik.reset"));
}

// Another switching holds the port of a node while the handling comes to it, as in another
// process; once the stored handling has `reached` a step, another tracker takes the lease over, and
// the port is given up.
class HeldPort : public Tracker {
protected:
    void fail_host_while_held(const Node& node, power_control::CoilNumber coil,
                              const std::function<bool(const FailureHandling&)>& reached) {
        const PowerControl control =
            node::DraviksManager::get_device(NodeManager::get_default_node_device(node));
        std::promise<void> taken;
        auto holder = std::async(std::launch::async, [&] {
            const power_control::PortTurn turn(control, coil);
            taken.set_value();
            ASSERT_TRUE(support::eventually([&] {
                const auto handling = FailureHandlingManager::find_one({});
                return handling && reached(*handling);
            }));
            get_db_session().execute({"UPDATE tracker_lease SET expires_at = 0"});
            ASSERT_TRUE(other.renew());
        });
        taken.get_future().wait();
        fail_host();
        holder.get();
    }

    const TrackerLease other;
};

// Held up, or frozen, while its reset waits for the port's turn: another tracker has taken the
// lease over meanwhile, and carries the stored reset on. Nothing is sent.
TEST_F(HeldPort, AResetThatWaitedForItsPortIsNotSentOnceTheLeaseHasGone) {
    fail_host_while_held(
        a, 0, [](const FailureHandling& handling) { return handling.step == FailureStep::reset; });

    EXPECT_THAT(relays.switchings(), IsEmpty());
    EXPECT_EQ(FailureHandlingManager::get_one({}).step, FailureStep::reset);
    EXPECT_THAT(log.warnings(), Contains(HasSubstr("is left, at its stored step, to the tracker "
                                                   "that holds the lease")));
}

// The same for the power-on of the reserve node: the tracker that takes over finds the node that
// was chosen still in the reserve, and starts it, once.
TEST_F(HeldPort, AReserveNodeChosenAndNeverAskedForIsStartedByTheNextTracker) {
    fail_host_while_held(
        spare, 2, [](const FailureHandling& handling) { return handling.reserve_node == "spare"; });
    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on"));

    other.release();
    start_another_tracker();
    passes(8);

    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on", "2 on"));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

// Where a tracker may be stopped, killed or frozen in the middle of a handling, and how.
enum class Fault {
    stopped,  // Hands the lease over as it stops, and another tracker starts.
    killed,   // Its lease runs out, and another tracker starts.
    frozen,   // Its lease runs out and another takes it, then gives it back, while this one waits.
};

struct Interruption {
    std::string_view wait;  // The step, by the wait that it makes.
    Fault fault;
};

std::ostream& operator<<(std::ostream& out, const Interruption& interruption) {
    return out << interruption.wait << " " << static_cast<int>(interruption.fault);
}

// The zone has no room but the reserve node's, and the status files are read if asked.
class CarriedOn : public Tracker, public WithParamInterface<Interruption> {
protected:
    CarriedOn() {
        cloud.change([](auto& world) { world.host("b").zone = "other"; });
        settings.TIMEOUT_RESERV_NODE_UP = 2;
        if (GetParam().wait == "status files") {
            settings.EXTRA_AVAILABILITY_CHECK.CHECK_ENABLED = true;
            node::NodeAvailabilityStorageManager::create(
                {a.id,
                 node::AvailabilityStorageManager::create({.controller_path = "/nowhere"}).id});
        }
    }

    Seconds wait_length() const { return GetParam().wait == "restart" ? restart_wait : minute; }

    // In the first wait of the step.
    void interrupt() {
        const TrackerLease other;
        during(wait_length(), [&, fault = GetParam().fault] {
            if (fault == Fault::frozen) {
                get_db_session().execute({"UPDATE tracker_lease SET expires_at = 0"});
                ASSERT_TRUE(other.renew());
                return;
            }
            if (fault == Fault::stopped) {
                tracker_lease().release();
            } else {
                get_db_session().execute({"UPDATE tracker_lease SET expires_at = 0"});
            }
            throw toolkit::KeyboardInterrupt();
        });
        try {
            fail_host();
        } catch (const toolkit::KeyboardInterrupt&) {
            start_another_tracker();
        }
        other.release();
        passes(1);
        clock.advance(restart_wait);
    }
};

TEST_P(CarriedOn, TheHandlingEndsAsOneWhereverItsTrackerIsInterrupted) {
    interrupt();
    passes(8);

    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on", "2 on"));
    EXPECT_THAT(journal(), Contains("a dravik.reset").Times(1));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
    EXPECT_FALSE(FailureHandlingManager::get_one({}).is_open());
}

INSTANTIATE_TEST_SUITE_P(EveryStepAndFault, CarriedOn,
                         ValuesIn(std::vector<Interruption>{{"status files", Fault::stopped},
                                                            {"status files", Fault::killed},
                                                            {"status files", Fault::frozen},
                                                            {"restart", Fault::stopped},
                                                            {"restart", Fault::killed},
                                                            {"restart", Fault::frozen},
                                                            {"reserve", Fault::stopped},
                                                            {"reserve", Fault::killed},
                                                            {"reserve", Fault::frozen}}));

// The standby saw the failure too; the holder handled it, and then stood by in its turn.
TEST_F(Tracker, AFailureThatAnotherTrackerHandledIsLeftToItsReturn) {
    const TrackerLease other;
    get_db_session().execute({"UPDATE tracker_lease SET expires_at = 0"});
    ASSERT_TRUE(other.renew());
    fail_host();
    FailureHandlingManager::create(
        {.node_id = a.id, .began_by = other.holder(), .step = FailureStep::evacuation_queued});
    other.release();
    passes(4);

    expect_nothing_done();
    EXPECT_THAT(log.infos(), Contains(format("Hypervisor \"a\" is down, and is left alone: its "
                                             "failure was handled by tracker {}, to the step "
                                             "\"evacuation_queued\"",
                                             other.holder())));
    EXPECT_THAT(log.infos(), Contains(HasSubstr("Hypervisor \"a\" is down. Tracker ")));
}

// The holder handled the failure and is busy elsewhere; the standby sees the host back and dead
// again, and takes the lease over: the second failure is a new one, not the first.
TEST_F(Tracker, AFailureAfterAReturnThatOnlyTheStandbySawIsHandledAnew) {
    fail_host();
    passes(8);
    ASSERT_THAT(evacuated(), ElementsAre("a"));
    const TrackerLease other;
    get_db_session().execute({"UPDATE tracker_lease SET expires_at = 0"});
    ASSERT_TRUE(other.renew());
    cloud.set_host_state("a", "up");
    passes(1);
    cloud.set_host_state("a", "down");
    passes(1);

    other.release();
    passes(8);

    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on", "2 on", "0 off", "0 on"));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
    EXPECT_EQ(FailureHandlingManager::count(), 2);
}

// A host found down whose last failure has ended since, as its return was stored: nobody has
// handled this one.
TEST_F(Tracker, AHostFirstSeenDownAfterItsStoredReturnIsReported) {
    FailureHandlingManager::create(
        {.node_id = a.id, .began_by = "gone", .step = FailureStep::seen_up});
    cloud.set_host_state("a", "down");
    start_another_tracker();
    passes(4);

    expect_nothing_done();
    EXPECT_THAT(log.warnings(),
                Contains(HasSubstr("Hypervisor \"a\" was already down when it was first seen")));
}

// As a standby that took over after the host came back: it reboots what the reset stopped.
TEST_F(Tracker, TheTrackerThatSeesTheHostBackRebootsTheStoredServers) {
    during(restart_wait, [] { throw toolkit::KeyboardInterrupt(); });
    EXPECT_THROW(fail_host(), toolkit::KeyboardInterrupt);
    start_another_tracker();
    cloud.set_host_state("a", "up");
    passes(2);

    EXPECT_THAT(reboots(), ElementsAre(HasSubstr(server)));
    EXPECT_EQ(FailureHandlingManager::get_one({}).step, FailureStep::host_back);
    EXPECT_THAT(log.warnings(), Not(Contains(HasSubstr("already down"))));
}

TEST_F(Tracker, AFailureIsHandledWhenTheMassFailureIsOver) {
    settings.MAX_DOWN_HOSTS = 1;
    cloud.set_host_state("b", "down");
    fail_host();
    passes(7);
    expect_nothing_done();

    cloud.set_host_state("b", "up");
    passes(7);
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

TEST_F(Tracker, AHostThatRecoversDuringTheChecksIsNotReset) {
    settings.EXTRA_AVAILABILITY_CHECK.CHECK_ENABLED = true;
    node::NodeAvailabilityStorageManager::create(
        {a.id, node::AvailabilityStorageManager::create({.controller_path = "/nowhere"}).id});
    during(minute, [&] { cloud.set_host_state("a", "up"); });

    fail_host();
    passes(4);

    EXPECT_EQ(waits_of(minute), 2);
    expect_nothing_done();
}

TEST_F(Tracker, DevicesThatFailDoNotCancelTheEvacuation) {
    relays.writes = Writes::refused;

    fail_host();

    EXPECT_THAT(journal(), ElementsAre("a dravik.node_down_handler_started",
                                       "a dravik.reset failed", "a dravik.evacuate"));
    EXPECT_EQ(waits_of(restart_wait), 1);
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

TEST_F(Tracker, WithoutAResetTheLastHostOfAZoneWaitsForTheReserveNode) {
    settings.ALLOW_HOST_AUTO_POWER_OFF = false;
    cloud.change([](auto& world) { world.host("b").zone = "other"; });
    during(minute, [&] { cloud.set_host_state("spare", "up"); });

    fail_host();

    EXPECT_THAT(relays.switchings(), ElementsAre("2 on"));
    EXPECT_THAT(clock.sleeps(), ElementsAre(minute.count()));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

TEST_F(Tracker, AHostThatComesBackDuringThatWaitIsNotLeftWithStoppedServers) {
    cloud.change([](auto& world) { world.host("b").zone = "other"; });
    during(minute, [&] { cloud.set_host_state("a", "up"); });

    fail_host();
    passes(4);

    EXPECT_THAT(reboots(), ElementsAre(HasSubstr(server)));
    EXPECT_THAT(evacuated(), IsEmpty());
}

TEST_F(Tracker, ErrorsAroundTheReserveNodeOnlyDelayTheEvacuation) {
    settings.TIMEOUT_RESERV_NODE_UP = 3;
    cloud.fail("/os-services");
    cloud.fail("pattern=spare");

    fail_host();

    EXPECT_EQ(waits_of(minute), 3);
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

// Without the reserve node the zone may have no room: the evacuation goes ahead all the same, and
// the repeat of the handling starts the reserve node, once, and queues the evacuation again under
// its id, which the worker runs only if it has not run it yet.
TEST_F(Tracker, TheReserveNodeThatTheDatabaseDidNotGiveIsStartedByTheRepeat) {
    add_reserve("second spare");
    during(restart_wait, [] { rename_table("draviks", "hidden"); });
    fail_host();
    const Words first = evacuation_ids();
    EXPECT_THAT(log.errors(), Contains(HasSubstr("Handling it failed and will be repeated")));

    rename_table("hidden", "draviks");
    passes(7);

    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on", "2 on"));
    EXPECT_THAT(first, ElementsAre(evacuation_id(FailureHandlingManager::get_one({}))));
    EXPECT_EQ(evacuation_ids(), first);
    EXPECT_THAT(journal(), ElementsAre("a dravik.node_down_handler_started", "a dravik.reset",
                                       "a dravik.evacuate", "a dravik.node_down_handler_started",
                                       "spare dravik.power_on", "spare dravik.move_from_reserve",
                                       "a dravik.evacuate"));
}

TEST_F(Tracker, AReserveNodeIsStartedOnlyOnceItHasLeftTheReserve) {
    add_reserve("second spare");
    get_db_session().execute({"CREATE TRIGGER kept BEFORE UPDATE OF is_reserved ON nodes "
                              "BEGIN SELECT RAISE(ABORT, 'kept in the reserve'); END"});
    fail_host();
    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on"));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
    EXPECT_THAT(log.errors(), Contains(HasSubstr("Handling it failed and will be repeated")));

    get_db_session().execute({"DROP TRIGGER kept"});
    passes(7);

    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on", "2 on"));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
    EXPECT_FALSE(NodeManager::get_instance(spare.id).is_reserved == true);
}

TEST_F(Tracker, AnEvacuationThatCannotBeQueuedIsRepeatedAndNothingElseIs) {
    add_reserve("second spare");
    take_broker_away();
    fail_host();
    passes(3);
    EXPECT_THAT(journal(), Contains("a dravik.evacuate failed").Times(2));
    EXPECT_TRUE(JournalManager::get_many().back().message);

    settings.use_lab_broker();
    passes(7);

    EXPECT_THAT(evacuated(), ElementsAre("a"));
    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on", "2 on"));
    EXPECT_EQ(journal().back(), "a dravik.evacuate");
}

// The reserve node, down while it boots and no longer reserved, would make a second host down.
TEST_F(Tracker, WhatTheHandlingHasDoneDoesNotVetoItsRepeat) {
    settings.MAX_DOWN_HOSTS = 1;
    take_broker_away();
    fail_host();
    passes(3);

    settings.use_lab_broker();
    passes(7);

    EXPECT_THAT(evacuated(), ElementsAre("a"));
    EXPECT_THAT(log.warnings(), Not(Contains(HasSubstr("left alone for now"))));
}

TEST_F(Tracker, AHostThatComesBackAfterItsEvacuationWasQueuedGetsItsServersRebootedOnce) {
    const std::string moved = cloud.add_server({.host = "a"});
    const std::string rebuilding = cloud.add_server({.host = "a"});
    fail_host();
    ASSERT_THAT(evacuated(), ElementsAre("a"));
    cloud.change([&](auto& world) {
        world.server(moved).host = "b";
        world.server(rebuilding).task_state = "rebuilding";
    });

    cloud.set_host_state("a", "up");
    passes(4);
    cloud.set_host_state("a", "down");
    passes(1);
    cloud.set_host_state("a", "up");
    passes(4);

    EXPECT_THAT(reboots(), ElementsAre(HasSubstr(server)));
}

// Back after its reset, and dead again before a pass has seen it up: that is a new failure.
TEST_F(Tracker, AHostThatDiesAgainBeforeAPassSeesItBackIsHandledAnew) {
    during(restart_wait, [&] { cloud.set_host_state("a", "up"); });
    fail_host();
    ASSERT_THAT(history_of(a), ElementsAre("reset"));

    fail_host();
    passes(8);

    EXPECT_THAT(history_of(a), ElementsAre("reset", "reset"));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

TEST_F(Tracker, AHostThatFailsAnewIsResetAnew) {
    settings.SETTINGS_TRACKER.mutex_up = 5;
    take_broker_away();
    fail_host();

    cloud.set_host_state("a", "up");
    passes(1);
    fail_host();

    EXPECT_THAT(history_of(a), ElementsAre("reset", "reset"));
}

TEST_F(Tracker, AnOutageBeforeTheResetOnlyPostponesTheHandling) {
    cloud.set_host_state("a", "down");
    for (const char* service : {"/auth/tokens", "/servers/detail"}) {
        cloud.fail(service);
        passes(3);
        cloud.stop_failing();
        expect_nothing_done();
    }

    passes(3);
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

TEST_F(Tracker, AnOutageAfterTheResetDoesNotLeaveTheServersStopped) {
    during(restart_wait, [&] {
        cloud.set_host_state("a", "up");
        cloud.fail("/compute");
    });
    fail_host();
    EXPECT_THROW(passes(1), kestro_client::NovaClientErr);

    cloud.stop_failing();
    passes(4);

    EXPECT_THAT(reboots(), ElementsAre(HasSubstr(server)));
    EXPECT_THAT(evacuated(), IsEmpty());
}

TEST_F(Tracker, AHostFirstSeenDownIsOnlyReported) {
    const Node off = add_host({.name = "off", .state = "down"});
    node::PowerControlHistoryManager::create({.node_id = off.id, .action = POWER_OFF});
    add_host({.name = "dead", .state = "down"});
    passes(4);

    expect_nothing_done();
    EXPECT_THAT(log.warnings(), ElementsAre(StartsWith("Hypervisor \"dead\" was already down")));
}

// As a host renamed in the compute service is until the node syncer has followed it.
TEST_F(Tracker, TheFailureOfAHostWithoutANodeWaitsForItsNode) {
    const std::string id = cloud.add_host({.name = "unsynced"}).id;
    passes(1);

    cloud.set_host_state("unsynced", "down");
    passes(4);
    expect_nothing_done();
    EXPECT_THAT(log.errors(), Contains("Hypervisor with name 'unsynced' is not synced!"));
    EXPECT_THAT(log.errors(), Contains("Hypervisor \"unsynced\" is down and has no node. Its "
                                       "failure is handled once it has one.")
                                  .Times(2));

    support::make_linked_node("unsynced", relays.control, 7, {.hypervisor_id = id});
    passes(1);
    EXPECT_THAT(evacuated(), ElementsAre("unsynced"));
    EXPECT_THAT(history_of(NodeManager::get_one(col(&Node::name) == "unsynced")),
                ElementsAre("reset"));
}

// An off's stored age tells nothing of how long its host has been listed up: the start ends none
// by it, and the tracker counts from its own first listing.
TEST_F(Tracker, TheStartEndsNoOffByItsAgeAndTheTrackerCountsFromItsOwnListings) {
    NodeManager::power_off(a);
    NodeManager::power_off(spare);
    clock.advance(settings.HOST_OFF_LISTED_UP_TIME + Seconds(1));

    initialize_dravik();
    EXPECT_THAT(history_of(a), ElementsAre("power_off"));
    EXPECT_TRUE(node::PowerControlHistoryManager::last_action(spare)->seen_down);

    clock.advance(settings.HOST_OFF_LISTED_UP_TIME + Seconds(1));
    passes(1);
    EXPECT_THAT(history_of(a), ElementsAre("power_off inactive"));
    EXPECT_THAT(history_of(spare), ElementsAre("power_off"));
}

TEST_F(Tracker, TheServiceOutlastsItsPeersAndKeepsWhatItKnows) {
    // One event after each round of the service. The first round is the start that fails.
    std::list<std::function<void()>> events{
        [&] { cloud.stop_failing(); },
        [&] { cloud.set_host_state("a", "down"); },
        [&] { cloud.fail("/compute"); },
        [&] { cloud.stop_failing(); },
        [&] { rename_table("nodes", "hidden"); },
        [&] { rename_table("hidden", "nodes"); },
        [] { throw toolkit::KeyboardInterrupt(); },
    };
    clock.on_sleep = [&](Seconds slept) {
        if (slept == settings.SETTINGS_TRACKER.loop_time) {
            events.front()();
            events.pop_front();
        }
    };
    cloud.fail("/identity");

    EXPECT_THROW(start_worker(), toolkit::KeyboardInterrupt);

    EXPECT_THAT(log.errors(), ElementsAre(StartsWith("Could not connect to Keystone service: "),
                                          StartsWith("Could not connect to Nova service: "),
                                          HasSubstr("no such table")));
    EXPECT_THAT(evacuated(), ElementsAre("a"));
}

TEST_F(Tracker, TheProgramShowsItsHostsAndStopsInTheMiddleOfAWait) {
    settings.SETTINGS_TRACKER.loop_time = Seconds(0.05);
    get_db_session().execute({"UPDATE tracker_lease SET expires_at = 0"});  // The fixture's.
    support::RunningProgram program({"kestro-dravik-tracker", "--debug"});
    ASSERT_TRUE(program.logs("Dravik done ticking..."));
    EXPECT_THAT(program.log(),
                HasSubstr("| 3       | spare | 127.0.0.1 | True        | down  | power_off   |"));

    cloud.set_host_state("a", "down");
    ASSERT_TRUE(program.logs("dravik.reset: node=1 success=True"));

    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace kestro_dravik::nodes_tracker
