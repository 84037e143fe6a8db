#include "kestro_dravik/power_control/operations.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include <netdb.h>

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/power_control/clients/amt_engine.hpp"
#include "kestro_dravik/power_control/clients/intel_amt_client.hpp"
#include "kestro_dravik/power_control/clients/snmp_client.hpp"
#include "kestro_dravik/power_control/controls/base.hpp"
#include "kestro_dravik/power_control/registry.hpp"

namespace kestro_dravik::power_control {
namespace {

const DeviceType& type_of(const PowerControl& control) {
    const auto devices = devices_map();
    const auto type = std::ranges::find(devices, control.control_type, &DeviceType::name);
    if (type == devices.end()) {
        throw PowerDeviceNameNotFound(control.control_type);
    }
    if (std::ranges::count(clients_map(), control.protocol_type) == 0) {
        throw PowerDeviceProtocolNotFound(control.protocol_type);
    }
    if (type->protocol != control.protocol_type) {
        throw PowerDeviceClientNotSupported(control.control_type, control.protocol_type);
    }
    return *type;
}

Endpoint endpoint_of(const PowerControl& control) {
    return {.host = control.host,
            .port = static_cast<int>(control.port_number.value_or(0)),
            .username = control.login.value_or(""),
            .password = control.password.reveal().value_or(""),
            .ssh_key = control.ssh_key.reveal().value_or("")};
}

// Whatever goes wrong with one device, from a wrong password to a secret that cannot be decrypted,
// must not end the service that looks after all of them.
template <class Operation, class... Arguments>
auto on_device(const PowerControl& control, Operation operation, Arguments... arguments) {
    const DeviceType& type = type_of(control);
    try {
        return std::invoke(operation, *type.build(endpoint_of(control)), arguments...);
    } catch (const ValueError&) {
        throw;
    } catch (const std::runtime_error& error) {
        if (std::string_view(error.what()).empty()) {
            throw PowerDeviceNotAvailable(control.control_type);
        }
        throw PowerDeviceConnectionError(error.what());
    }
}

// The turns of one port that this process has asked for, served in the order in which they came.
struct PortQueue {
    std::uint64_t next_ticket = 0;
    std::uint64_t serving = 0;
    std::condition_variable turn_changed;
};

std::mutex queues_mutex;
std::map<std::string, PortQueue> queues;

std::optional<std::string> first_address(const std::string& host, int family) {
    const addrinfo wanted{.ai_family = family, .ai_socktype = SOCK_STREAM};
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &wanted, &found) != 0) {
        return std::nullopt;
    }
    std::array<char, NI_MAXHOST> address{};
    const int status = getnameinfo(found->ai_addr, found->ai_addrlen, address.data(),
                                   address.size(), nullptr, 0, NI_NUMERICHOST);
    freeaddrinfo(found);
    return status == 0 ? std::optional<std::string>(address.data()) : std::nullopt;
}

// The port that the protocol's client reaches for the record's port number.
std::int64_t reached_port(const PowerControl& control) {
    if (control.protocol_type == IntelAMTClient::name) {
        return amt_engine::port;
    }
    const std::int64_t port = control.port_number.value_or(0);
    return port == 0 && control.protocol_type == SNMPClient::name ? SNMPClient::default_port : port;
}

}  // namespace

PortTurn::Ticket::Ticket(std::string key) : key_(std::move(key)) {
    std::unique_lock lock(queues_mutex);
    PortQueue& queue = queues[key_];
    const std::uint64_t ticket = queue.next_ticket++;
    queue.turn_changed.wait(lock, [&] { return queue.serving == ticket; });
}

PortTurn::Ticket::~Ticket() {
    const std::scoped_lock lock(queues_mutex);
    PortQueue& queue = queues.at(key_);
    if (++queue.serving == queue.next_ticket) {
        queues.erase(key_);
    } else {
        queue.turn_changed.notify_all();
    }
}

PortTurn::PortTurn(const PowerControl& control, CoilNumber coil)
    : control_(control),
      coil_(coil),
      ticket_(format("{}#{}", device_identity(control), coil.value())),
      lock_(*get_db_engine(), "power port " + ticket_.key()) {}

std::string device_identity(const PowerControl& control) {
    const std::string host = text::to_lower(control.host.empty() ? "localhost" : control.host);
    auto address = first_address(host, AF_INET);
    if (!address) {
        address = first_address(host, AF_UNSPEC);
    }
    return format("{}:{} ({})", address.value_or(host), reached_port(control),
                  control.protocol_type);
}

bool is_valid(const PowerControl& control) {
    return std::ranges::any_of(devices_map(), [&](const DeviceType& type) {
        return type.name == control.control_type && type.protocol == control.protocol_type;
    });
}

const CoilAddressMap& coil_address_map(const PowerControl& control) {
    return type_of(control).coil_address_map;
}

bool is_available(const PowerControl& control) {
    return on_device(control, &BasePowerDevice::is_available);
}

PowerResult result_of(const Switching& switching, PowerState action) {
    if (switching.delivery == Delivery::unconfirmed) {
        throw PowerSentNotConfirmed(action, switching.reason);
    }
    if (switching.delivery == Delivery::refused) {
        throw PowerDeviceRefused(switching.reason);
    }
    return switching.state;
}

namespace {

thread_local const SendingCondition* innermost_condition = nullptr;

}  // namespace

SendingCondition::SendingCondition(std::function<void()> still_entitled)
    : outer_(std::exchange(innermost_condition, this)),
      still_entitled_(std::move(still_entitled)) {}

SendingCondition::~SendingCondition() {
    innermost_condition = outer_;
}

void SendingCondition::check() {
    for (const SendingCondition* scope = innermost_condition; scope != nullptr;
         scope = scope->outer_) {
        scope->still_entitled_();
    }
}

Switching switch_coil(const PortTurn& turn, PowerState action) {
    turn.lock().require_held();
    SendingCondition::check();
    return on_device(turn.control(), &BasePowerDevice::switch_coil, turn.coil(), action);
}

PowerResult power_on(const PowerControl& control, CoilNumber coil) {
    return result_of(switch_coil(PortTurn(control, coil), POWER_ON), POWER_ON);
}

PowerResult power_off(const PowerControl& control, CoilNumber coil) {
    return result_of(switch_coil(PortTurn(control, coil), POWER_OFF), POWER_OFF);
}

PowerResult reset(const PowerControl& control, CoilNumber coil) {
    return result_of(switch_coil(PortTurn(control, coil), RESET), RESET);
}

PowerResult get_coil_state(const PowerControl& control, CoilNumber coil) {
    return on_device(control, &BasePowerDevice::get_coil_state, coil);
}

std::optional<PowerResults> power_on_all_coils(const PowerControl& control) {
    return on_device(control, &BasePowerDevice::power_on_all_coils);
}

std::optional<PowerResults> power_off_all_coils(const PowerControl& control) {
    return on_device(control, &BasePowerDevice::power_off_all_coils);
}

PowerResults get_all_coils_states(const PowerControl& control) {
    return on_device(control, &BasePowerDevice::get_all_coils_states);
}

}  // namespace kestro_dravik::power_control
