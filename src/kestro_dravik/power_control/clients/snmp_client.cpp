#include "kestro_dravik/power_control/clients/snmp_client.hpp"

#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr Logger logger{"kestro_dravik.power_control.clients.snmp_client"};

constexpr Signals<std::int64_t> SIGNALS{.on = 0, .off = 1};
constexpr Signals<std::int64_t> UNIT_SIGNALS{.on = 0, .off = 255};
constexpr std::size_t relays_per_unit = 8;

Endpoint with_defaults(Endpoint endpoint) {
    if (endpoint.port < 0 || endpoint.port > 65535) {
        throw ValueError("Port must be between 1 and 65535");
    }
    if (endpoint.host.empty()) {
        endpoint.host = "localhost";
    }
    if (endpoint.port == 0) {
        endpoint.port = SNMPClient::default_port;
    }
    if (endpoint.password.empty()) {
        endpoint.password = CONF().SNMP_DEFAULT_COMMUNITY;
    }
    return endpoint;
}

std::optional<std::int64_t> as_integer(const ReadableValue& value) {
    const auto* number = std::get_if<std::int64_t>(&value);
    return number != nullptr ? std::optional(*number) : std::nullopt;
}

}  // namespace

SNMPClient::SNMPClient(Endpoint endpoint, Oid base_oid, Oid final_symbol)
    : endpoint_(with_defaults(std::move(endpoint))),
      base_oid_(std::move(base_oid)),
      final_symbol_(std::move(final_symbol)) {}

PowerResult SNMPClient::power_on(const CoilAddress& coil) {
    return switch_coil(coil, POWER_ON);
}

PowerResult SNMPClient::power_off(const CoilAddress& coil) {
    return switch_coil(coil, POWER_OFF);
}

PowerResult SNMPClient::get_coil_state(const CoilAddress& coil) {
    try {
        const auto signal = as_integer(get(coil));
        if (!signal) {
            throw SNMPError("The object holds no integer");
        }
        return SIGNALS.to_known_state(*signal);
    } catch (const SNMPError& error) {
        throw PowerDeviceClientConnectionError(error.what());
    }
}

std::optional<PowerResults> SNMPClient::switch_unit(const CoilAddress& unit, PowerState action) {
    const auto echo = echo_of(unit, UNIT_SIGNALS.of(action));
    if (!echo || *echo < 0) {
        return std::nullopt;
    }
    PowerResults states;
    for (std::int64_t bits = *echo; bits != 0 || states.size() < relays_per_unit; bits /= 2) {
        states.push_back(SIGNALS.to_state(bits % 2));
    }
    return states;
}

ReadableValue SNMPClient::get(const Oid& oid) {
    return convert_to_readable(session().get(build_oid(oid)));
}

ReadableValue SNMPClient::set(const Oid& oid, const PlainValue& value,
                              std::string_view value_type) {
    return convert_to_readable(session().set(build_oid(oid), convert_snmp_data(value, value_type)));
}

// A request that got no answer may have been carried out.
PowerResult SNMPClient::switch_coil(const CoilAddress& coil, PowerState action) {
    try {
        const auto echo = as_integer(set(coil, SIGNALS.of(action)));
        return echo ? SIGNALS.to_state(*echo) : std::nullopt;
    } catch (const SNMPRefusal& error) {
        throw PowerDeviceCommandRefused(error.what());
    } catch (const SNMPError& error) {
        logger.debug("SNMP SET on {} failed: {}", endpoint_.host, error);
        return std::nullopt;
    } catch (const PowerDeviceClientConnectionError& error) {
        throw PowerDeviceCommandNotSent(error.what());
    }
}

std::optional<std::int64_t> SNMPClient::echo_of(const Oid& oid, std::int64_t signal) {
    try {
        return as_integer(set(oid, signal));
    } catch (const SNMPError& error) {
        logger.debug("SNMP SET on {} failed: {}", endpoint_.host, error);
        return std::nullopt;
    }
}

Oid SNMPClient::build_oid(const Oid& oid) const {
    Oid full = base_oid_;
    full.insert(full.end(), oid.begin(), oid.end());
    full.insert(full.end(), final_symbol_.begin(), final_symbol_.end());
    return full;
}

SnmpSession& SNMPClient::session() {
    if (!session_) {
        session_.emplace(endpoint_.host, endpoint_.port, endpoint_.password,
                         CONF().POWER_DEVICE_TIMEOUT);
    }
    return *session_;
}

}  // namespace kestro_dravik::power_control
