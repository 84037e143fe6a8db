#include <mutex>

#include "host_test.hpp"
#include "kestro_dravik/node/off_on_purpose.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"

namespace kestro_dravik::host {
namespace {

using node::NodeManager;
using support::history_of;

struct HostSwitching : HostTest {
    // A host that shows what is done to its coil as late as a real one does.
    struct Machine {
        std::string name;
        std::string coil;
        bool obeys = true;
        bool boots = true;
        int ticks_since_cut = 0;
        std::string status_when_down;
    };

    HostSwitching() {
        clock.on_sleep = [this](Seconds) {
            const std::scoped_lock lock(mutex);
            follow_power(machine_a);
            follow_power(machine_b);
        };
    }

    void follow_power(Machine& machine) {
        const auto was_switched = [&](const char* how) {
            return std::ranges::count(relays.switchings(), machine.coil + how) > 0;
        };
        if (!machine.obeys || !was_switched(" off")) {
            return;
        }
        if (++machine.ticks_since_cut == 5) {
            machine.status_when_down = cloud.host(machine.name).status;
            cloud.set_host_state(machine.name, "down");
        } else if (machine.ticks_since_cut >= 15 && machine.boots && was_switched(" on")) {
            cloud.set_host_state(machine.name, "up");
        }
    }

    void shut_down(Clearing clearing) const { run_shutdown({"a", caller, clearing}, session()); }

    void restart(Clearing clearing, bool in_sequence = true) const {
        run_restart({{"a", "b"}, caller, clearing, in_sequence}, session());
    }

    void make_controller(const std::string& id) const {
        NodeManager::update_one(b, {set(&Node::controller_id, text::to_upper(id))});
    }

    std::mutex mutex;
    Machine machine_a{"a", "0"};
    Machine machine_b{"b", "1"};
};

constexpr Clearing stopping{.allow_off_vm = true};
constexpr Clearing moving{.allow_evacuate = true};
constexpr Clearing anyhow{.allow_off_vm = true, .allow_evacuate = true};

TEST_F(HostSwitching, AShutdownMovesWhatItCanAndStopsTheRest) {
    const std::string controller = add_server();
    const std::string homeless = add_server();
    const std::string stopped = add_server("SHUTOFF");
    make_controller(controller);
    make_immovable(homeless);

    shut_down(anyhow);

    EXPECT_THAT((std::vector{where(controller), where(homeless), where(stopped)}),
                ElementsAre("ACTIVE on b", "SHUTOFF on a", "SHUTOFF on a"));
    EXPECT_THAT(relays.switchings(), ElementsAre("0 off"));
    EXPECT_EQ(machine_a.status_when_down, "disabled");
    EXPECT_EQ(cloud.host("a").status, "enabled");
    EXPECT_THAT(history_of(a), ElementsAre("power_off"));
    EXPECT_THAT(journal(), ElementsAre("a dravik.shut_down_host"));
}

TEST_F(HostSwitching, WhatCanBeForeseenIsRefusedBeforeAnyServerIsTouched) {
    const std::string id = add_server();
    EXPECT_THAT([&] { shut_down({}); }, Raises<InstancesPowerOffNotAllowed>(HasSubstr(id)));

    add_server("PAUSED");
    EXPECT_THROW(shut_down(stopping), InstanceInvalidStatus);

    make_controller(id);
    EXPECT_THAT([&] { restart(stopping); }, Raises<HostPowerError>(HasSubstr(id)));
    make_controller(add_server("SHUTOFF"));
    EXPECT_THAT([&] { shut_down(anyhow); }, Raises<HostPowerError>(HasSubstr("controllers")));

    node::DraviksManager::drop();
    EXPECT_THAT([&] { shut_down(anyhow); }, Raises<HostPowerError>(HasSubstr("no default")));

    EXPECT_THAT(cloud.calls("/action"), IsEmpty());
    EXPECT_THAT(relays.switchings(), IsEmpty());
    EXPECT_EQ(cloud.host("a").status, "enabled");
    EXPECT_THAT(journal(), AllOf(SizeIs(5), testing::Each(testing::EndsWith("failed"))));
}

TEST_F(HostSwitching, ThePowerStaysOnUnderAServerThatIsStillRunning) {
    const std::string homeless = add_server();
    make_immovable(homeless);
    EXPECT_THAT([&] { shut_down(moving); }, Raises<MigrationError>(HasSubstr(homeless)));

    cloud.before("os-stop", [&] { add_server(); });
    EXPECT_THROW(shut_down(stopping), InstancesPowerOffNotAllowed);

    EXPECT_EQ(where(homeless), "ACTIVE on a");
    EXPECT_THAT(relays.switchings(), IsEmpty());
    EXPECT_EQ(cloud.host("a").status, "enabled");
}

// A device may carry out later what it did not confirm, and take the servers with it.
TEST_F(HostSwitching,
       AFailedPowerOffStartsTheServersAgainUnlessItWasSentAndThenKeepsTheHostClosed) {
    using Writes = support::FakeRelayModule::Writes;
    const std::string id = add_server();
    relays.writes = Writes::refused;
    EXPECT_THROW(shut_down(stopping), power_control::PowerDeviceRefused);
    EXPECT_EQ(where(id), "ACTIVE on a");
    EXPECT_THAT(history_of(a), IsEmpty());

    relays.writes = Writes::unconfirmed;
    EXPECT_THAT([&] { shut_down(stopping); },
                Raises<power_control::PowerSentNotConfirmed>(HasSubstr("sent, not confirmed")));
    EXPECT_THAT(cloud.calls("os-stop"), SizeIs(2));
    EXPECT_EQ(where(id), "SHUTOFF on a");
    EXPECT_THAT(history_of(a), ElementsAre("power_off unconfirmed"));
    EXPECT_THAT(journal(),
                ElementsAre("a dravik.shut_down_host failed", "a dravik.shut_down_host failed"));
    // The host never went down, so the off may land yet: no server is to be placed on it.
    EXPECT_EQ(cloud.host("a").status, "disabled");
}

// Its port is off, so it may be a host that is slow to be listed down.
TEST_F(HostSwitching, AHostThatOutlivesItsPowerOffIsWatchedAgainOnceItIsListedUpTooLong) {
    machine_a.obeys = false;

    EXPECT_THAT([&] { shut_down({}); }, Raises<HostPowerError>(HasSubstr("still up")));
    EXPECT_THAT(history_of(a), ElementsAre("power_off"));
    const auto list_up = [] {
        node::settle_offs({{.hypervisor_hostname = "a", .state = "up"}}, toolkit::clock::uptime());
    };
    list_up();  // Asked for before the tracker had read the off.
    clock.advance(Seconds(1));
    list_up();
    clock.advance(settings.HOST_OFF_LISTED_UP_TIME + Seconds(1));
    list_up();
    EXPECT_THAT(history_of(a), ElementsAre("power_off inactive"));
}

TEST_F(HostSwitching, AServiceThatSomeoneElseHasDisabledStaysSo) {
    const auto disable = [&](const char* name) {
        cloud.change([&](World& world) {
            world.host(name).status = "disabled";
            world.host(name).disabled_reason = "bad disk";
        });
    };
    add_server();
    cloud.before("os-stop", [&] { disable("a"); });
    disable("b");

    restart(stopping);

    EXPECT_EQ(cloud.host("a").disabled_reason, "bad disk");
    EXPECT_EQ(cloud.host("b").disabled_reason, "bad disk");
}

TEST_F(HostSwitching, ARestartStartsOnlyWhatItStoppedAndRevivesWhatHung) {
    const std::string running = add_server();
    const std::string stopped = add_server("SHUTOFF");
    const std::string hung = add_server("ACTIVE", "b");
    cloud.set_host_state("b", "down");
    cloud.before("os-start", [&] { EXPECT_GE(machine_a.ticks_since_cut, 15); });

    restart(stopping);

    EXPECT_THAT(cloud.calls("/action"), ElementsAre(HasSubstr(running + "/action os-stop"),
                                                    HasSubstr(running + "/action os-start"),
                                                    HasSubstr(hung + "/action reboot")));
    EXPECT_THAT((std::vector{where(running), where(stopped), where(hung)}),
                ElementsAre("ACTIVE on a", "SHUTOFF on a", "ACTIVE on b"));
    EXPECT_EQ(cloud.host("a").status, "enabled");
    EXPECT_THAT(journal(), ElementsAre("a dravik.reset_host", "b dravik.reset_host"));
}

TEST_F(HostSwitching, ASequenceEndsAtAHostThatDoesNotComeBack) {
    machine_a.boots = false;

    EXPECT_THAT([&] { restart({}); }, Raises<HostPowerError>(HasSubstr("still down")));
    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on"));
    EXPECT_THAT(journal(), ElementsAre("a dravik.reset_host failed"));
}

TEST_F(HostSwitching, HostsRestartedTogetherNeitherTradeServersNorShareAFailure) {
    // Threads that share a fake clock use up each other's time.
    settings.HOST_RESTART_TIMEOUT = 1h;
    cloud.change([](World& world) { world.action_time = 0s; });
    const std::string id = add_server();

    EXPECT_THROW(run_restart({{"unknown", "a", "b"}, caller, moving}, session()),
                 kestro_client::NovaClientErr);

    EXPECT_EQ(where(id), "ACTIVE on spare");
    EXPECT_THAT(journal(),
                testing::UnorderedElementsAre("a dravik.reset_host", "b dravik.reset_host"));
}

}  // namespace
}  // namespace kestro_dravik::host
