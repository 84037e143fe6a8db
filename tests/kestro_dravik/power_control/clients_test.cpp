// What each protocol makes of answers that a healthy device does not give.
#include "kestro_dravik/power_control/clients/snmp_client.hpp"
#include "kestro_dravik/power_control/operations.hpp"
#include "support/database.hpp"
#include "support/fake_amt.hpp"
#include "support/fake_clock.hpp"
#include "support/lab.hpp"
#include "support/log_capture.hpp"
#include "support/paths.hpp"
#include "support/power_devices.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::power_control {
namespace {

using namespace std::literals;
using support::power_control_of;
using support::Raises;
using testing::ElementsAre;
using testing::HasSubstr;

// The database holds only the turns of the ports.
class Clients : public testing::Test {
protected:
    support::TestSettings settings;
    support::TestDatabase database{settings};
    support::FakeClock clock;
    support::LogCapture log;
};

// The response to an SNMP SET of a small integer, which is the request's last byte.
std::string echo(std::string request, char value) {
    const std::string community = support::lab::variable("LAB_DEVICE_PASSWORD");
    request[request.find(community) + community.size()] = '\xA2';
    request.back() = value;
    return request;
}

TEST_F(Clients, SnmpTakesTheStateFromTheEcho) {
    const support::UdpPeer board([](const std::string& request) { return echo(request, 5); });
    const PowerControl control = power_control_of("DaenetIP2", "snmp", board.port());

    EXPECT_THROW(power_on(control, 1), PowerSentNotConfirmed) << "5 is no state of one relay";
    PowerResults expected(16, POWER_ON);
    expected[0] = expected[2] = expected[8] = expected[10] = POWER_OFF;
    EXPECT_EQ(power_on_all_coils(control), expected);
}

TEST_F(Clients, SnmpGoesOnToTheSecondPortAndTrustsNoAnswerAboutAnotherObject) {
    const support::UdpPeer board([](std::string request) {
        request[request.size() - 6] = 2;  // Always the port P5.
        return echo(request, 0);
    });

    PowerResults expected(9, POWER_ON);
    expected.front() = std::nullopt;
    EXPECT_EQ(power_on_all_coils(power_control_of("DaenetIP2", "snmp", board.port())), expected);
}

TEST_F(Clients, AResetThatNeverCutThePowerIsNoSuccess) {
    std::atomic<int> switched_on = 0;
    const support::UdpPeer board([&](const std::string& request) {
        switched_on += request.back() == 0 ? 1 : 0;
        return echo(request, request.back() == 0 ? 0 : 5);
    });
    PowerControl control = power_control_of("DaenetIP2_ACPI", "snmp", board.port());

    EXPECT_THROW(power_off(control, 1), PowerSentNotConfirmed);
    EXPECT_THAT(clock.sleeps(), testing::IsEmpty()) << "a button that is not down is not held";
    EXPECT_EQ(
        SNMPClient({.port = board.port(), .password = *control.password.reveal()}).reset({1, 3}),
        std::nullopt);
    EXPECT_GE(switched_on, 1);
}

TEST_F(Clients, AButtonResetWhoseLongPressFailedIsNoSuccess) {
    const support::UdpPeer board([&](const std::string& request) {
        return echo(request, clock.sleeps().empty() ? '\5' : request.back());
    });

    EXPECT_THROW(reset(power_control_of("DaenetIP2_ACPI", "snmp", board.port()), 1),
                 PowerSentNotConfirmed);
    EXPECT_THAT(clock.sleeps(), ElementsAre(3, 1));
}

TEST_F(Clients, SnmpReadsTheAgentsOwnTypesButNoStateInThem) {
    SNMPClient agent({.port = support::lab::port("LAB_SNMP_PORT"),
                      .password = support::lab::variable("LAB_SNMP_COMMUNITY")},
                     {1, 3, 6, 1, 2, 1, 1});
    const Oid description{1};
    const Oid uptime{3};
    const Oid missing{99};

    EXPECT_THAT(agent.get(description), testing::VariantWith<std::string>(HasSubstr("Linux")));
    EXPECT_THAT(agent.get(uptime), testing::VariantWith<Seconds>(testing::Gt(0s)));
    EXPECT_THAT([&] { agent.set(uptime, 5, "TimeTicks"); },
                Raises<SNMPError>(HasSubstr("notWritable")));
    EXPECT_THROW(agent.get_coil_state(description), PowerDeviceClientConnectionError);
    EXPECT_THROW(agent.get_coil_state(missing), PowerDeviceClientConnectionError);
    EXPECT_THAT([] { SNMPClient({.port = 65536}); },
                Raises<ValueError>("Port must be between 1 and 65535"));
}

TEST(SnmpData, TheTypeFollowsFromTheValueUnlessItIsNamed) {
    EXPECT_EQ(convert_snmp_data(5.9), (SnmpValue{SnmpType::integer, "5"}));
    EXPECT_EQ(convert_snmp_data("10.0.0.1").type, SnmpType::ip_address);
    EXPECT_EQ(convert_snmp_data("10.0.0.256").type, SnmpType::octet_string);
    EXPECT_EQ(convert_to_readable(convert_snmp_data(250, "TimeTicks")), ReadableValue(2.5s));
    EXPECT_EQ(convert_to_readable(convert_snmp_data("\xFF\x01")),
              ReadableValue(std::vector<std::uint8_t>{255, 1}));
    EXPECT_THAT(
        [] { convert_snmp_data(5, "Float"); },
        Raises<ValueError>(HasSubstr("'Float' is not one of the supported types: Counter32, ")));
}

// A Modbus module with fixed answers to reads and writes, from their transaction number onwards.
support::TcpPeer module_answering(const std::string& read, const std::string& write) {
    return support::TcpPeer([=](const support::Stream& client) {
        const std::string request = client.receive();
        client.send(request.substr(0, 2) + (request.at(7) == 1 ? read : write));
    });
}

TEST_F(Clients, ModbusBelievesOnlyAWellFormedRead) {
    const std::vector<std::pair<std::string, PowerResult>> cases{
        {"\0\0\0\4\1\1\1\2"s, POWER_OFF},     // The next coil is on.
        {"\0\0\0\3\1\x81\2"s, std::nullopt},  // An exception.
        {"\0\0\0\4\2\1\1\1"s, std::nullopt},  // Another unit.
        {"\0\0\0\3\1\1\0"s, std::nullopt},    // No coils.
        {"\0\0\0\4\1\1\1"s, std::nullopt},    // Cut short.
        {"\0\0\0\0\1"s, std::nullopt},
    };
    for (const auto& [response, state] : cases) {
        const auto module = module_answering(response, "");
        EXPECT_EQ(get_coil_state(power_control_of("ET7067", "modbus", module.port()), 3), state)
            << text::quote(response);
    }
}

TEST_F(Clients, ModbusBelievesOnlyTheEchoOfAWrite) {
    const auto reset_answered_by = [](const std::string& response) {
        const auto module = module_answering("\0\0\0\4\1\1\1\1"s, response);
        return reset(power_control_of("ET7067", "modbus", module.port()), 3);
    };
    const std::string refusal = "\0\0\0\3\1\x85\2"s;
    const std::string other_coil = "\0\0\0\6\1\5\0\4\0\0"s;

    for (const std::string& response : {refusal, other_coil}) {
        EXPECT_THAT([&] { reset_answered_by(response); },
                    Raises<PowerDeviceException>("Error while writing value."));
    }
    EXPECT_EQ(log.errors(), std::vector(2, "Error while writing value."s));
    EXPECT_THAT(clock.sleeps(), testing::IsEmpty());
    // A write without an answer may have opened the relay, which is closed again.
    EXPECT_THROW(reset_answered_by(""), PowerSentNotConfirmed);
    EXPECT_EQ(clock.sleeps().size(), 1);
    EXPECT_THROW(reset_answered_by("\0\0\0\6\1\5\0\3\x12\x34"s), PowerSentNotConfirmed)
        << "an unknown value";
}

// An echo tells only that the write arrived: the coil is read back, and this one reads on.
TEST_F(Clients, ModbusConfirmsAWriteOnlyByReadingTheCoil) {
    const auto write_answered_by = [](const std::string& response,
                                      PowerResult (*write)(const PowerControl&, CoilNumber)) {
        const auto module = module_answering("\0\0\0\4\1\1\1\1"s, response);
        return write(power_control_of("ET7067", "modbus", module.port()), 3);
    };
    EXPECT_THROW(write_answered_by("\0\0\0\6\1\5\0\3\0\0"s, power_off), PowerSentNotConfirmed);
    EXPECT_EQ(write_answered_by("\0\0\0\6\1\5\0\3\xFF\0"s, power_on), POWER_ON);
}

TEST_F(Clients, AnSshCommandFailsOnlyIfTheHostSaysSo) {
    support::LabSshHost host(settings);
    const auto reset_as = [&](const char* account) {
        host.control.login = account;
        return reset(host.control, 1);
    };

    EXPECT_THAT([&] { reset_as("denied"); }, Raises<PowerDeviceException>("Permission denied"));
    EXPECT_THAT([&] { reset_as("failing"); }, Raises<PowerDeviceException>(HasSubstr("status 3")));
    EXPECT_EQ(reset_as("dying"), POWER_ON);
    EXPECT_EQ(reset_as("vanishing"), POWER_ON);
    // What a host says before it is gone may come before it obeys.
    host.control.login = "halting";
    EXPECT_THROW(power_off(host.control, 1), PowerSentNotConfirmed);
}

TEST_F(Clients, SshTrustsOnlyRecordedHostsAndReadsOnlyPlainRsaKeys) {
    support::LabSshHost host(settings);
    const support::TemporaryFolder folder;
    const auto new_key = [&](const std::string& type, const std::string& passphrase) {
        support::output_of({"ssh-keygen", "-q", "-t", type, "-N", passphrase, "-f", folder / type});
        return toolkit::file::read(folder / type);
    };

    for (const std::string& key : {new_key("ed25519", ""), new_key("rsa", "locked"), "junk"s}) {
        PowerControl control = host.control;
        control.ssh_key = key;
        EXPECT_THAT([&] { is_available(control); }, Raises<PowerDeviceException>(HasSubstr("RSA")));
    }

    EXPECT_TRUE(is_available(host.control));
    const std::string other_host_key = format("[127.0.0.1]:{} {}", host.control.port_number,
                                              toolkit::file::read(folder / "ed25519.pub"));
    for (const auto& file : {folder / "missing", folder.write("changed", other_host_key)}) {
        settings.SSH_KNOWN_HOSTS_FILE = file;
        EXPECT_FALSE(is_available(host.control)) << file;
    }
}

TEST_F(Clients, AnAmtMachineIsSwitchedAndRead) {
    support::FakeAmt amt;

    EXPECT_EQ(get_coil_state(amt.control, 1), POWER_OFF);
    EXPECT_EQ(reset(amt.control, 1), POWER_ON);
    EXPECT_EQ(reset(amt.control, 1), POWER_ON);
    EXPECT_EQ(get_coil_state(amt.control, 1), POWER_ON);
    EXPECT_EQ(power_off(amt.control, 1), POWER_OFF);
    EXPECT_EQ(power_on(amt.control, 1), POWER_ON);
    EXPECT_THAT(amt.requested, ElementsAre("2", "5", "8", "2"));

    // Accepted is not done: only the power state confirms the change.
    amt.obeys = false;
    EXPECT_THROW(power_off(amt.control, 1), PowerSentNotConfirmed);
    EXPECT_EQ(get_coil_state(amt.control, 1), POWER_ON);
    amt.return_value = "2";
    EXPECT_THROW(power_off(amt.control, 1), PowerDeviceRefused);
    amt.power_state = "4";
    EXPECT_EQ(get_coil_state(amt.control, 1), std::nullopt);
}

}  // namespace
}  // namespace kestro_dravik::power_control
