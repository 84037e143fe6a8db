#pragma once

#include <stdexcept>

namespace kestro_dravik::node {

// A boot file is named after the node's MAC address, and this node has none.
class NoMacAddressException : public std::runtime_error {
public:
    NoMacAddressException() : std::runtime_error("Hypervisor does not have a MAC address") {}
};

}  // namespace kestro_dravik::node
