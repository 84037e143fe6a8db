// The coils of the stored power controls, as the initialisation tries them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kestro_dravik/db/models/power_control.hpp"
#include "kestro_dravik/node_initialization/hypervisor.hpp"

namespace kestro_dravik::node_initialization {

struct Coil {
    const PowerControl* device;  // One of those given to `get_coils`.
    std::int64_t coil;           // Its number on that device.

    // `shutdown` throws DeviceError if the off was not carried out, and OffNotConfirmed if it was
    // sent and not confirmed. `power_on` throws DeviceError unless the device reports the coil on.
    void shutdown() const;
    void power_on() const;

    friend bool operator==(const Coil&, const Coil&) = default;
};

std::string to_string(const Coil& coil);

std::vector<Coil> get_coils(const std::vector<PowerControl>& power_devices);

// This coil feeds that hypervisor.
struct Match {
    Hypervisor hypervisor;
    Coil coil;
};

struct FilteredCoils {
    std::vector<Coil> unlinked;
    std::set<std::string> linked_names;  // Of the nodes that the other coils feed.
};

// Sets aside the coils that have an initialised link to a node.
FilteredCoils filter_coils(const std::vector<Coil>& kso_coils);

}  // namespace kestro_dravik::node_initialization
