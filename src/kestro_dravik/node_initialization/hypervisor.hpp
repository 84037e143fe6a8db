#pragma once

#include <string>

namespace kestro_dravik::node_initialization {

// What the initialisation knows of a hypervisor of the compute service.
struct Hypervisor {
    std::string id;
    std::string hypervisor_hostname;  // Also the name of its node.
    std::string host_ip;              // May be empty.
    bool is_reserved = false;         // Then it stays off once its coil is found.

    friend bool operator==(const Hypervisor&, const Hypervisor&) = default;
};

}  // namespace kestro_dravik::node_initialization
