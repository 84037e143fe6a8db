// What can be done with a stored power control. Each call builds the device anew and blocks until
// it has answered or POWER_DEVICE_TIMEOUT has passed; any number of threads may call at once.
//
// A coil that the device lacks is a ValueError, and every failure of a switching that it does not
// tell as a Switching is a PowerDeviceException that came before anything was sent.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kestro_dravik/db/models/power_control.hpp"
#include "kestro_dravik/power_control/coil.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"
#include "kestro_dravik/power_control/switching.hpp"
#include "toolkit/sql/named_lock.hpp"

namespace kestro_dravik::power_control {

// The device that the control reaches: the address of its host, its port and its protocol, like
// "127.0.0.1:623 (ipmi)". Two records with one identity drive one device. A host that does not
// resolve stands for itself.
std::string device_identity(const PowerControl& control);

// Whether its device type and protocol are known and fit each other. It never throws.
bool is_valid(const PowerControl& control);

// The coils of its device type. The device is not asked.
const CoilAddressMap& coil_address_map(const PowerControl& control);

bool is_available(const PowerControl& control);

// The turn of one port among every thread and process that shares the database: whoever holds it
// alone decides on a switching of the port and carries it out, so that the command sent last is the
// one decided last. Within a process the turns come in the order in which they were asked for. The
// turn dies with its holder; waiting for it throws sql::OperationalError or KeyboardInterrupt.
class PortTurn {
public:
    PortTurn(const PowerControl& control, CoilNumber coil);

    const PowerControl& control() const { return control_; }
    CoilNumber coil() const { return coil_; }
    const sql::NamedLock& lock() const { return lock_; }

private:
    // This process's place in the queue of the port, kept until the lock has gone.
    class Ticket {
    public:
        explicit Ticket(std::string key);
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

        const std::string& key() const { return key_; }

    private:
        std::string key_;
    };

    PowerControl control_;
    CoilNumber coil_;
    Ticket ticket_;
    sql::NamedLock lock_;
};

// Within its scope, each switching that this thread sends asks `still_entitled` once it holds the
// port's turn, right before its command: a holder of a lease, which may have waited for the turn
// long, or been frozen meanwhile, sends nothing once another may have acted in its place. What it
// throws passes, as a failure that came before anything was sent.
class SendingCondition {
public:
    explicit SendingCondition(std::function<void()> still_entitled);
    SendingCondition(const SendingCondition&) = delete;
    SendingCondition& operator=(const SendingCondition&) = delete;
    ~SendingCondition();

    // Asks that of each scope that this thread is in.
    static void check();

private:
    const SendingCondition* outer_;
    std::function<void()> still_entitled_;
};

// Tells how far the command went, rather than throwing for it. The turn and the sending condition
// are confirmed first.
Switching switch_coil(const PortTurn& turn, PowerState action);
// What the other switchings give and throw for it: the state that the device reported, no value if
// it was not available, a PowerDeviceRefused if it refused, and a PowerSentNotConfirmed if it was
// sent and not confirmed, as it may still be carried out.
PowerResult result_of(const Switching& switching, PowerState action);

PowerResult power_on(const PowerControl& control, CoilNumber coil);
PowerResult power_off(const PowerControl& control, CoilNumber coil);
PowerResult reset(const PowerControl& control, CoilNumber coil);
PowerResult get_coil_state(const PowerControl& control, CoilNumber coil);

std::optional<PowerResults> power_on_all_coils(const PowerControl& control);
std::optional<PowerResults> power_off_all_coils(const PowerControl& control);
PowerResults get_all_coils_states(const PowerControl& control);

}  // namespace kestro_dravik::power_control
