#pragma once

#include "kestro_dravik/power_control/controls/daenetip2.hpp"

namespace kestro_dravik::power_control {

// The same board with its relays wired to the servers' power buttons: "off" holds a button down.
// A short press starts a server and a long one stops it. The board cannot see the servers, so both
// a press that went through and a read give the state of the released relay, POWER_ON.
class DaenetIP2_ACPI final : public DaenetIP2 {
public:
    static constexpr std::string_view name = "DaenetIP2_ACPI";

    using DaenetIP2::DaenetIP2;

protected:
    PowerResult power_on(CoilNumber coil) override;
    PowerResult power_off(CoilNumber coil) override;
    PowerResult reset(CoilNumber coil) override;
    std::optional<PowerResults> switch_unit(const CoilAddress& unit, PowerState action) override;

private:
    PowerResult press(CoilNumber coil, PowerState action);
};

}  // namespace kestro_dravik::power_control
