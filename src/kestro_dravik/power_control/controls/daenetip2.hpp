#pragma once

#include "kestro_dravik/power_control/clients/snmp_client.hpp"
#include "kestro_dravik/power_control/controls/base.hpp"

namespace kestro_dravik::power_control {

// A board of sixteen relays: 1 to 8 on its port P3, 9 to 16 on P5. It is switched on and off
// without a probe.
class DaenetIP2 : public PowerDevice<SNMPClient> {
public:
    static constexpr std::string_view name = "DaenetIP2";
    static const CoilAddressMap coil_address_map;

    explicit DaenetIP2(const Endpoint& endpoint);

    // Port by port. One that fails adds a single result without a value, and the other is tried.
    std::optional<PowerResults> power_on_all_coils() final;
    std::optional<PowerResults> power_off_all_coils() final;

protected:
    PowerResult power_on(CoilNumber coil) override;
    PowerResult power_off(CoilNumber coil) override;
    bool probes_first() const final { return false; }

    virtual std::optional<PowerResults> switch_unit(const CoilAddress& unit, PowerState action);

private:
    PowerResults do_group_action(PowerState action);
};

}  // namespace kestro_dravik::power_control
