// Devices that cannot be used, and a process that is hard to use them from.
#include <fcntl.h>
#include <sys/resource.h>

#include "kestro_dravik/power_control/operations.hpp"
#include "support/database.hpp"
#include "support/environment.hpp"
#include "support/fake_amt.hpp"
#include "support/lab.hpp"
#include "support/log_capture.hpp"
#include "support/power_devices.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::power_control {
namespace {

using namespace std::literals;
using support::power_control_of;
using support::Raises;
using testing::HasSubstr;
using testing::Not;

PowerControl lab_board() {
    return power_control_of("DaenetIP2", "snmp", support::lab::port("LAB_SNMP_PORT"));
}

PowerControl lab_module() {
    return power_control_of("ET7067", "modbus", support::lab::port("LAB_MODBUS_PORT"));
}

PowerControl lab_bmc() {
    return power_control_of("SupermicroRackDevice", "ipmi", support::lab::port("LAB_IPMI_PORT_1"));
}

// The database holds only the turns of the ports.
class Failures : public testing::Test {
protected:
    support::TestSettings settings;
    support::TestDatabase database{settings};
    support::LabSshHost ssh_host{settings};
    support::LogCapture log;
};

class DeadDevice : public Failures,
                   public testing::WithParamInterface<std::pair<std::string, std::string>> {
protected:
    DeadDevice() { settings.POWER_DEVICE_TIMEOUT = 0.2s; }

    // A peer that answers everything with `reply`, or never.
    static void expect_no_value_from(const std::optional<std::string>& reply) {
        const auto serve = [&](const support::Stream& client) {
            client.send(reply.value_or(""));
            client.receive_until_closed();
        };
        if (GetParam().second == "snmp" || GetParam().second == "ipmi") {
            const support::UdpPeer peer([&](const std::string&) { return reply; });
            expect_no_value("127.0.0.1", peer.port());
        } else {
            const support::Place place{support::own_loopback_host(), support::FakeAmt::port};
            const support::TcpPeer peer(serve, place);
            expect_no_value(place.host, place.port);
        }
    }

    static void expect_no_value(const std::string& host, int port) {
        PowerControl control = power_control_of(GetParam().first, GetParam().second, port);
        control.host = host;
        const clock::Deadline deadline(8s);  // Less than any library would wait by itself.
        EXPECT_FALSE(is_available(control));
        const Switching off = switch_coil(PortTurn(control, 1), POWER_OFF);
        EXPECT_NE(off.delivery, Delivery::confirmed);
        EXPECT_EQ(off.state, std::nullopt);
        EXPECT_FALSE(deadline.has_passed());
    }
};

TEST_P(DeadDevice, GivesNoValueInTimeAndLeavesNothingOpen) {
    expect_no_value(support::own_loopback_host(), support::unused_port());
    const std::size_t descriptors = support::open_descriptor_count();

    expect_no_value(support::own_loopback_host(), support::unused_port());
    expect_no_value_from(std::nullopt);
    expect_no_value_from("\x30\x82\xff\xff\x06\x00\xff\x07 nonsense\r\n\r\n"s +
                         std::string(300, 'x'));
    expect_no_value_from("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n<a><b");

    EXPECT_EQ(support::open_descriptor_count(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(, DeadDevice,
                         testing::Values(std::pair("DaenetIP2", "snmp"),
                                         std::pair("SupermicroRackDevice", "ipmi"),
                                         std::pair("SshDevice", "ssh"),
                                         std::pair("ET7067", "modbus"),
                                         std::pair("IntelAMT", "intel_amt")),
                         [](const auto& each) { return each.param.second; });

TEST_F(Failures, AWrongPasswordIsAnErrorWhereTheProtocolTellsIt) {
    support::FakeAmt amt;
    PowerControl bmc = lab_bmc();
    PowerControl board = lab_board();
    for (PowerControl* control : {&amt.control, &bmc, &board, &ssh_host.control}) {
        control->password = "not-the-secret";
    }
    settings.POWER_DEVICE_TIMEOUT = 1s;
    const auto expect_refusals = [&] {
        const clock::Deadline deadline(6s);
        EXPECT_THAT([&] { power_off(bmc, 1); }, Raises<PowerDeviceException>("password invalid"));
        EXPECT_THAT([&] { power_off(amt.control, 1); },
                    Raises<PowerDeviceException>(HasSubstr("401")));
        EXPECT_EQ(power_off(ssh_host.control, 1), std::nullopt);
        // A wrong community goes unanswered, as would a command that the board carried out.
        EXPECT_THROW(power_off(board, 1), PowerSentNotConfirmed);
        EXPECT_FALSE(deadline.has_passed());
    };

    expect_refusals();
    const std::size_t descriptors = support::open_descriptor_count();
    expect_refusals();

    EXPECT_EQ(support::open_descriptor_count(), descriptors);
    EXPECT_THAT(amt.requested, testing::IsEmpty());
    EXPECT_THAT(ssh_host.commands(), testing::IsEmpty());
    EXPECT_THAT(log.text(), Not(HasSubstr("not-the-secret")));
}

TEST_F(Failures, ASecretUnderAnotherKeyFailsOnlyItsDevice) {
    const PowerControl bmc = lab_bmc();
    const support::TestSettings with_new_keys;

    EXPECT_THROW(is_available(bmc), PowerDeviceException);
}

TEST_F(Failures, AHostIsNeverMoreThanAHost) {
    // Each of these would reach a live peer, or make `ping` succeed, if it were passed on
    // unchecked.
    PowerControl bmc = lab_bmc();
    bmc.host = format("127.0.0.1:{}", bmc.port_number);
    EXPECT_FALSE(is_available(bmc));

    PowerControl board = lab_board();
    board.host = "udp:127.0.0.1";
    EXPECT_FALSE(is_available(board));
    EXPECT_THROW(power_off(board, 1), PowerDeviceException);

    support::FakeAmt amt;
    amt.control.host += ":16992/wsman#";
    EXPECT_FALSE(is_available(amt.control));

    ssh_host.control.host = "-V";
    EXPECT_EQ(get_coil_state(ssh_host.control, 1), POWER_OFF);
}

TEST_F(Failures, EveryProtocolWorksInThreadsWithDescriptorsAbove1023) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<toolkit::file::Descriptor> taken;
    while (taken.size() < 1024) {
        taken.push_back(toolkit::file::open("/dev/null", O_RDONLY));
    }
    const std::array<support::FakeAmt, 8> machines;
    const std::array shared{lab_board(), lab_module(), lab_bmc(), ssh_host.control};

    std::vector<std::jthread> threads;
    threads.reserve(machines.size());
    for (const auto& machine : machines) {
        threads.emplace_back([&] {
            for (const PowerControl& control : shared) {
                EXPECT_TRUE(is_available(control)) << control.protocol_type;
            }
            EXPECT_TRUE(is_available(machine.control));
        });
    }
}

}  // namespace
}  // namespace kestro_dravik::power_control
