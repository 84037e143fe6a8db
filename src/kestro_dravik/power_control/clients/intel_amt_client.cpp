#include "kestro_dravik/power_control/clients/intel_amt_client.hpp"

#include "kestro_dravik/power_control/clients/amt_engine.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr Signals<std::string_view> SIGNALS{.on = "2", .off = "8"};
constexpr std::string_view power_cycle = "5";

}  // namespace

PowerResult IntelAMTClient::power_on(const CoilAddress& /*coil*/) {
    return request(SIGNALS.on, POWER_ON);
}

PowerResult IntelAMTClient::power_off(const CoilAddress& /*coil*/) {
    return request(SIGNALS.off, POWER_OFF);
}

PowerResult IntelAMTClient::reset(const CoilAddress& coil) {
    const bool is_off = text::parse_integer(amt_engine::power_status(endpoint_)) ==
                        text::parse_integer(SIGNALS.off);
    return is_off ? power_on(coil) : request(power_cycle, POWER_ON);
}

PowerResult IntelAMTClient::get_coil_state(const CoilAddress& /*coil*/) {
    return read_state();
}

PowerState IntelAMTClient::read_state() const {
    return SIGNALS.to_known_state(amt_engine::power_status(endpoint_));
}

PowerResult IntelAMTClient::request(std::string_view signal, PowerState outcome) const {
    if (!amt_engine::request_power_state(endpoint_, signal)) {
        throw PowerDeviceCommandRefused("The Intel AMT engine turned the change down");
    }
    return await_state([this] { return read_state(); }, outcome);
}

}  // namespace kestro_dravik::power_control
