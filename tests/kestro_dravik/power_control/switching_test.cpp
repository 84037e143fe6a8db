// Each device type against the lab's real peer, with the stock client as the witness.
#include <atomic>

#include "kestro_dravik/power_control/manager.hpp"
#include "support/database.hpp"
#include "support/fake_clock.hpp"
#include "support/lab.hpp"
#include "support/log_capture.hpp"
#include "support/peers.hpp"
#include "support/power_devices.hpp"
#include "support/stand_ins.hpp"
#include "support/testing.hpp"
#include "toolkit/file.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::power_control {
namespace {

using namespace std::literals;
using support::LabDevice;
using testing::ElementsAre;
using testing::IsEmpty;
using Coils = std::vector<int>;

class Switching : public support::DatabaseTest {
protected:
    // Notes the coils that are on during each pause.
    void watch(const LabDevice& device) {
        clock.on_sleep = [&](Seconds) { on_in_pauses.push_back(device.coils_on()); };
    }

    support::FakeClock clock;
    std::vector<Coils> on_in_pauses;
};

void expect_each_coil_to_switch_alone(const LabDevice& device, std::size_t count) {
    ASSERT_EQ(coil_address_map(device.control).size(), count);
    for (std::size_t index = 0; const auto& [coil, address] : coil_address_map(device.control)) {
        SCOPED_TRACE(coil);
        PowerResults states(count, POWER_OFF);
        states[index++] = POWER_ON;

        EXPECT_EQ(power_on(device.control, coil), POWER_ON);
        EXPECT_THAT(device.coils_on(), ElementsAre(coil));
        EXPECT_EQ(get_all_coils_states(device.control), states);

        EXPECT_EQ(power_off(device.control, std::to_string(coil)), POWER_OFF);
        EXPECT_THAT(device.coils_on(), IsEmpty());
        EXPECT_EQ(get_coil_state(device.control, coil), POWER_OFF);
    }
}

void expect_all_coils_to_switch(const LabDevice& device, std::size_t count) {
    EXPECT_EQ(power_on_all_coils(device.control), PowerResults(count, POWER_ON));
    EXPECT_EQ(device.coils_on().size(), count);
    EXPECT_EQ(power_off_all_coils(device.control), PowerResults(count, POWER_OFF));
    EXPECT_THAT(device.coils_on(), IsEmpty());
}

TEST_F(Switching, ReachesTheRightCoilAndNoOther) {
    const auto check = [](LabDevice device, std::size_t count) {
        device.control = PowerControlManager::create(device.control);
        SCOPED_TRACE(device.control.control_type);
        EXPECT_TRUE(is_available(device.control));
        expect_each_coil_to_switch_alone(device, count);
        expect_all_coils_to_switch(device, count);
    };
    check(LabDevice::relay_board(), 16);
    check(LabDevice::relay_module(), 8);
    check(LabDevice::bmc(2), 1);
}

TEST_F(Switching, ABadCoilSwitchesNothing) {
    const auto board = LabDevice::relay_board();
    const auto module = LabDevice::relay_module();
    const auto no_such_coil = [](std::int64_t coil) {
        return support::Raises<ValueError>(
            format("Bad coil index error: there is no coil {}", coil));
    };

    for (const std::int64_t coil : {0L, 17L, 333L, (1L << 32) + 1}) {
        EXPECT_THAT([&] { power_on(board.control, coil); }, no_such_coil(coil));
    }
    EXPECT_THAT([&] { power_on(module.control, 8); }, no_such_coil(8));
    EXPECT_THAT([&] { get_coil_state(module.control, -1); }, no_such_coil(-1));
    for (const auto& coil : std::vector<std::optional<std::string>>{"a", "3.0", "1x", "", {}}) {
        EXPECT_THAT(
            [&] { power_on(module.control, coil); },
            support::Raises<ValueError>("Coil should be an integer or can be casted to integer."));
    }
    EXPECT_THAT(board.coils_on(), IsEmpty());
    EXPECT_THAT(module.coils_on(), IsEmpty());

    power_on(module.control, " +3 "s);
    EXPECT_THAT(module.coils_on(), ElementsAre(3));
}

TEST_F(Switching, ARelayIsResetByThreeSecondsWithoutPower) {
    const auto check = [&](const LabDevice& device) {
        device.set(2, POWER_ON);
        device.set(5, POWER_ON);
        watch(device);
        EXPECT_EQ(reset(device.control, 5), POWER_ON);
        EXPECT_THAT(device.coils_on(), ElementsAre(2, 5));
    };
    check(LabDevice::relay_board());
    check(LabDevice::relay_module());

    EXPECT_THAT(clock.sleeps(), ElementsAre(3, 3));
    EXPECT_THAT(on_in_pauses, ElementsAre(Coils{2}, Coils{2}));
}

TEST_F(Switching, APowerButtonIsHeldForAsLongAsTheActionNeeds) {
    auto board = LabDevice::relay_board();
    board.control.control_type = "DaenetIP2_ACPI";
    board.control = PowerControlManager::create(board.control);
    board.set(3, POWER_ON);
    board.set(12, POWER_ON);
    watch(board);

    EXPECT_EQ(power_on(board.control, 3), POWER_ON);
    EXPECT_EQ(power_off(board.control, 12), POWER_OFF) << "the state that the press leads to";
    EXPECT_EQ(reset(board.control, 3), POWER_ON);
    EXPECT_THAT(board.coils_on(), ElementsAre(3, 12));
    EXPECT_EQ(get_coil_state(board.control, 12), POWER_ON) << "a button that is let go";
    EXPECT_EQ(power_off_all_coils(board.control), PowerResults(2, POWER_OFF));

    EXPECT_THAT(clock.sleeps(), ElementsAre(1, 7, 7, 3, 1, 7, 7));
    EXPECT_THAT(on_in_pauses, ElementsAre(Coils{12}, Coils{3}, Coils{12}, Coils{3, 12}, Coils{12},
                                          Coils{12}, Coils{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(board.coils_on().size(), 16);
}

TEST_F(Switching, AStopRequestLeavesNoRelayOpenAndNoButtonDown) {
    auto board = LabDevice::relay_board();
    clock.on_sleep = [](Seconds) { throw toolkit::KeyboardInterrupt{}; };

    EXPECT_EQ(reset(board.control, 1), POWER_ON);
    board.control.control_type = "DaenetIP2_ACPI";
    EXPECT_EQ(reset(board.control, 2), POWER_ON);

    EXPECT_THAT(board.coils_on(), ElementsAre(1, 2));
}

TEST_F(Switching, TheDefaultCommunityServesABoardWithoutAPassword) {
    auto board = LabDevice::relay_board();
    settings.SNMP_DEFAULT_COMMUNITY = support::lab::variable("LAB_SNMP_COMMUNITY");
    board.control.password = std::nullopt;

    EXPECT_TRUE(is_available(board.control));
}

TEST_F(Switching, AServerThatIsOffIsStartedInsteadOfReset) {
    const auto bmc = LabDevice::bmc(1);
    const auto earlier = std::ssize(support::bmc_changes(1));

    EXPECT_EQ(reset(bmc.control, 1), POWER_ON);
    EXPECT_EQ(reset(bmc.control, 1), POWER_ON);

    const auto changes = support::bmc_changes(1);
    EXPECT_THAT(std::vector(changes.begin() + earlier, changes.end()), ElementsAre("on", "reset"));
}

// A reading is asked again; a switching that the controller took is never sent a second time.
TEST_F(Switching, ABmcThatDoesNotObeyIsNotAskedAgainAndIsNotConfirmed) {
    const auto bmc = LabDevice::bmc(3);
    const support::LogCapture log;
    {
        const support::BmcFault fault(3, "refusing");
        EXPECT_EQ(get_coil_state(bmc.control, 1), std::nullopt);
    }
    const support::BmcFault fault(3, "stuck");
    EXPECT_THROW(power_on(bmc.control, 1), PowerSentNotConfirmed);

    const auto attempt = [](int number) {
        return testing::StartsWith(format("IPMI client command failed. Attempt {}: ", number));
    };
    EXPECT_THAT(log.messages(support::LogCapture::Level::debug),
                ElementsAre(attempt(1), attempt(2)));
    EXPECT_THAT(log.warnings(), ElementsAre("Failed to get coil state. Attempts: 2",
                                            "The power state did not become power_on within 30 s"));
}

TEST_F(Switching, ASlowServerIsWaitedFor) {
    const auto bmc = LabDevice::bmc(3);
    std::optional<support::BmcFault> fault(std::in_place, 3, "stuck");
    clock.on_sleep = [&](Seconds) {
        fault.reset();
        bmc.set(1, POWER_ON);
    };

    EXPECT_EQ(power_on(bmc.control, 1), POWER_ON);
    EXPECT_THAT(clock.sleeps(), ElementsAre(1));
}

TEST_F(Switching, ABmcServesManyThreadsWhileASilentOneIsWaitedFor) {
    const auto bmc = LabDevice::bmc(1);
    std::atomic<bool> is_waited_for = false;
    const support::UdpPeer silent([&](const std::string&) {
        is_waited_for = true;
        return std::nullopt;
    });
    PowerControl dead = bmc.control;
    dead.port_number = silent.port();
    std::atomic<int> started = 0;
    std::atomic<int> succeeded = 0;
    std::atomic<int> succeeded_meanwhile = 0;
    {
        std::vector<std::jthread> threads;
        const Seconds usual_timeout = std::exchange(settings.POWER_DEVICE_TIMEOUT, 2s);
        threads.emplace_back([&] {
            EXPECT_FALSE(is_available(dead));
            succeeded_meanwhile = succeeded.load();
        });
        ASSERT_TRUE(support::eventually([&] { return is_waited_for.load(); }));
        settings.POWER_DEVICE_TIMEOUT = usual_timeout;
        for (int reader = 0; reader < 16; ++reader) {
            threads.emplace_back([&] {
                while (started++ < 500) {
                    succeeded += get_coil_state(bmc.control, 1) == POWER_OFF ? 1 : 0;
                }
            });
        }
    }
    EXPECT_EQ(succeeded, 500);
    EXPECT_GT(succeeded_meanwhile, 3);
}

TEST_F(Switching, AHostIsHaltedAndRebootedOverSsh) {
    support::LabSshHost host(settings);
    const support::StandIns programs;
    host.control = PowerControlManager::create(host.control);

    EXPECT_THAT([&] { power_on(host.control, 1); },
                support::Raises<PowerDeviceException>("A host cannot be switched on over SSH"));
    EXPECT_THAT(
        [&] { power_off(host.control, 1); },
        support::Raises<PowerSentNotConfirmed>(testing::HasSubstr("the device reports power_on")))
        << "loopback still answers the ping";
    host.control = PowerControlManager::update_one(
        host.control,
        {set(&PowerControl::password, std::nullopt),
         set(&PowerControl::ssh_key, toolkit::file::read(support::lab::variable("LAB_SSH_KEY")))});
    EXPECT_EQ(reset(host.control, 1), POWER_ON);
    programs.add("ping", "exit 1");
    EXPECT_EQ(power_off(host.control, 1), POWER_OFF);

    EXPECT_THAT(host.commands(), ElementsAre("/bin/echo o > /proc/sysrq-trigger",
                                             "/bin/echo b > /proc/sysrq-trigger",
                                             "/bin/echo o > /proc/sysrq-trigger"));
}

}  // namespace
}  // namespace kestro_dravik::power_control
