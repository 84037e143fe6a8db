// Relays that are switched over SNMP. Each relay (a coil) and each port of eight relays (a unit) is
// one integer object, and each operation is one request.
//
// Switching gives no value after an SNMPError. Reading turns it into a
// PowerDeviceClientConnectionError, which both also throw for a host that does not resolve.
#pragma once

#include <optional>
#include <string_view>

#include "kestro_dravik/power_control/clients/base.hpp"
#include "kestro_dravik/power_control/clients/snmp_session.hpp"

namespace kestro_dravik::power_control {

class SNMPClient final : public RelayClient {
public:
    static constexpr std::string_view name = "snmp";
    static constexpr int default_port = 161;

    // The password is the community. What `endpoint` lacks is "localhost", 161 and
    // SNMP_DEFAULT_COMMUNITY. Throws ValueError for a port out of range.
    explicit SNMPClient(Endpoint endpoint, Oid base_oid = {}, Oid final_symbol = {0});

    PowerResult power_on(const CoilAddress& coil) override;
    PowerResult power_off(const CoilAddress& coil) override;
    PowerResult get_coil_state(const CoilAddress& coil) override;

    PowerResult switch_coil(const CoilAddress& coil, PowerState action);

    // Gives the state of each relay of the port, the lowest bit first.
    std::optional<PowerResults> switch_unit(const CoilAddress& unit, PowerState action);

    // `oid` is the part between the base and the final symbol. Both throw SNMPError.
    ReadableValue get(const Oid& oid);
    ReadableValue set(const Oid& oid, const PlainValue& value, std::string_view value_type = "");

private:
    std::optional<std::int64_t> echo_of(const Oid& oid, std::int64_t signal);
    Oid build_oid(const Oid& oid) const;
    SnmpSession& session();

    Endpoint endpoint_;
    Oid base_oid_;
    Oid final_symbol_;
    std::optional<SnmpSession> session_;
};

}  // namespace kestro_dravik::power_control
