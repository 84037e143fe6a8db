#include "support/power_devices.hpp"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "support/lab.hpp"
#include "support/paths.hpp"
#include "toolkit/file.hpp"

namespace support {
namespace {

using namespace kestro_dravik;
using Words = std::vector<std::string>;

std::string run(std::string_view command_line, toolkit::process::Environment environment = {}) {
    return output_of(text::words(command_line), {.environment = std::move(environment)});
}

Words lines_of(std::string_view content) {
    Words lines = text::split(content, '\n');
    std::erase(lines, "");
    return lines;
}

// The numbers, from `first` upwards, of the lines that end with `mark`.
std::vector<int> numbers_of_lines(const Words& lines, std::string_view mark, int first) {
    std::vector<int> numbers;
    for (int number = first; const std::string& line : lines) {
        if (line.ends_with(mark)) {
            numbers.push_back(number);
        }
        ++number;
    }
    return numbers;
}

std::string relay_oid(int coil) {
    return format(".1.3.6.1.4.1.19865.1.2.{}.{}.0", (coil - 1) / 8 + 1, (coil - 1) % 8 + 1);
}

// Every device has its folder in that of the BMCs.
std::filesystem::path device_file(std::string_view device, std::string_view name) {
    return format("{}/{}/{}", lab::variable("LAB_IPMI_DIR"), device, name);
}

std::string recorded_commands() {
    return toolkit::file::read(lab::variable("LAB_SSH_COMMANDS"));
}

}  // namespace

PowerControl power_control_of(std::string control_type, std::string protocol_type, int port) {
    PowerControl control;
    control.title = format("{} at {}", control_type, port);
    control.control_type = std::move(control_type);
    control.protocol_type = std::move(protocol_type);
    control.host = lab::variable("LAB_DEVICE_HOST");
    control.port_number = port;
    control.login = lab::variable("LAB_DEVICE_USER");
    control.password = lab::variable("LAB_DEVICE_PASSWORD");
    return control;
}

LabDevice LabDevice::bmc(int number) {
    const PowerControl control = power_control_of("SupermicroRackDevice", "ipmi",
                                                  lab::port(format("LAB_IPMI_PORT_{}", number)));
    // The list of processes is not to show the password, nor the community below.
    const toolkit::process::Environment password{{"IPMI_PASSWORD", *control.password.reveal()}};
    const std::string power = format("ipmitool -I lanplus -C 3 -H {} -p {} -U {} -E power ",
                                     control.host, control.port_number, control.login);
    return {control,
            [=] { return numbers_of_lines(lines_of(run(power + "status", password)), " on", 1); },
            [=](int /*coil*/, PowerState state) {
                run(power + (state == POWER_ON ? "on" : "off"), password);
            }};
}

LabDevice LabDevice::relay_board() {
    const PowerControl control = power_control_of("DaenetIP2", "snmp", lab::port("LAB_SNMP_PORT"));
    const auto settings = std::make_shared<TemporaryFolder>();
    settings->write("snmp.conf", format("defCommunity {}\n", *control.password.reveal()));
    const toolkit::process::Environment community{{"SNMPCONFPATH", settings->path().string()}};
    const std::string agent = format("-m : -v2c -Oqv {}:{}", control.host, control.port_number);
    std::string all_relays;
    for (int coil = 1; coil <= 16; ++coil) {
        all_relays += " " + relay_oid(coil);
    }
    return {control,
            [=] {
                (void)settings;  // It lives as long as the device.
                return numbers_of_lines(lines_of(run("snmpget " + agent + all_relays, community)),
                                        "0", 1);
            },
            [=](int coil, PowerState state) {
                run(format("snmpset {} {} i {}", agent, relay_oid(coil), state == POWER_ON ? 0 : 1),
                    community);
            }};
}

LabDevice LabDevice::relay_module() {
    const PowerControl control = power_control_of("ET7067", "modbus", lab::port("LAB_MODBUS_PORT"));
    const std::string mbpoll = format("mbpoll -q -1 -0 -o 10 -t 0 -p {}", control.port_number);
    return {
        control,
        [=] {
            Words lines = lines_of(run(format("{} -r 0 -c 8 {}", mbpoll, control.host)));
            std::erase_if(lines, [](const std::string& line) { return line.front() != '['; });
            return numbers_of_lines(lines, "1", 0);
        },
        [=](int coil, PowerState state) {
            run(format("{} -r {} {} {}", mbpoll, coil, control.host, state == POWER_ON ? 1 : 0));
        }};
}

LabDevice::LabDevice(PowerControl control, Read read, Write write)
    : control(std::move(control)), read_(std::move(read)), write_(std::move(write)) {
    switch_all_off();
}

LabDevice::~LabDevice() {
    EXPECT_NO_THROW(switch_all_off());
}

PowerState LabDevice::state(int coil) const {
    return std::ranges::count(coils_on(), coil) > 0 ? POWER_ON : POWER_OFF;
}

void LabDevice::switch_all_off() const {
    for (const int coil : coils_on()) {
        set(coil, POWER_OFF);
    }
}

Words bmc_changes(int number) {
    const std::filesystem::path changes = device_file(format("node-{}", number), "changes");
    return exists(changes) ? lines_of(toolkit::file::read(changes)) : Words{};
}

DeviceFile::DeviceFile(std::string_view device, std::string_view name, std::string_view content)
    : path_(device_file(device, name)) {
    toolkit::file::replace(path_, content);
}

DeviceFile::~DeviceFile() {
    std::filesystem::remove(path_);
}

BmcFault::BmcFault(int number, std::string_view fault, std::string_view content)
    : DeviceFile(format("node-{}", number), fault, content) {}

LabSshHost::LabSshHost(TestSettings& settings)
    : control(power_control_of("SshDevice", "ssh", lab::port("LAB_SSH_PORT"))),
      start_(recorded_commands().size()) {
    settings.SSH_KNOWN_HOSTS_FILE = lab::variable("LAB_SSH_KNOWN_HOSTS");
}

Words LabSshHost::commands() const {
    return lines_of(recorded_commands().substr(start_));
}

}  // namespace support
