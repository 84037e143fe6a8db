// The lab's power devices, as we store them and as their stock clients see them. A test that
// switches one has a lab alone (LAB alone).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kestro_dravik/db/models/power_control.hpp"
#include "kestro_dravik/power_control/actions.hpp"
#include "support/settings.hpp"

namespace support {

// Its coils are all off when it is made, and again when it goes. It needs TestSettings to live.
class LabDevice {
public:
    using PowerState = kestro_dravik::PowerState;

    static LabDevice bmc(int number);  // That of "node-1" to "node-3"; coil 1.
    static LabDevice relay_board();    // SNMP; coils 1 to 16.
    static LabDevice relay_module();   // Modbus; coils 0 to 7.

    LabDevice(const LabDevice&) = delete;
    LabDevice& operator=(const LabDevice&) = delete;
    ~LabDevice();

    // Through `ipmitool`, `snmpget` and `snmpset`, or `mbpoll`.
    std::vector<int> coils_on() const { return read_(); }
    PowerState state(int coil) const;
    void set(int coil, PowerState state) const { write_(coil, state); }

    // Not stored yet: hand it to PowerControlManager::create.
    kestro_dravik::PowerControl control;

private:
    using Read = std::function<std::vector<int>()>;
    using Write = std::function<void(int, PowerState)>;

    LabDevice(kestro_dravik::PowerControl control, Read read, Write write);

    void switch_all_off() const;

    Read read_;
    Write write_;
};

// What a BMC has done to its server since the lab came up: "on", "off" or "reset", in order.
std::vector<std::string> bmc_changes(int number);

// While it lives, a file in the folder of one of the lab's devices, "node-1" to "node-3" or
// "modbus", that changes what the device does: devices.d/chassis and devices.d/relay_module.py say
// how.
class DeviceFile {
public:
    DeviceFile(std::string_view device, std::string_view name, std::string_view content = "");
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;
    ~DeviceFile();

private:
    std::filesystem::path path_;
};

// While it lives, a BMC is "refusing" every request, "denying": refusing its power commands but
// answering readings, "stuck": taking them without effect,
// "blind": failing every reading once it has switched the power, or "slow": carrying out the latest
// switching `content` seconds later.
struct BmcFault : DeviceFile {
    BmcFault(int number, std::string_view fault, std::string_view content = "");
};

// The lab's sshd, which records commands instead of running them. Its host key is trusted.
class LabSshHost {
public:
    explicit LabSshHost(TestSettings& settings);

    // Those that it has got since this object was made.
    std::vector<std::string> commands() const;

    // Logs in with the password. Not stored yet.
    kestro_dravik::PowerControl control;

private:
    std::size_t start_;
};

// With the lab's host and credentials. Not stored yet.
kestro_dravik::PowerControl power_control_of(std::string control_type, std::string protocol_type,
                                             int port);

}  // namespace support
