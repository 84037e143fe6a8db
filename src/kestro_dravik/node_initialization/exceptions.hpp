// The ways in which a node initialisation fails.
#pragma once

#include <stdexcept>

namespace kestro_dravik::node_initialization {

// More than one hypervisor went down with one coil.
class MultiHypervisorsFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HypervisorNotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MatchesNotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A power device failed, or none is available.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run has ended on this reason after its walk had switched or stored something, which it has
// listed.
class InitializationStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device did not report a coil off. The command may still be carried out.
class OffNotConfirmed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestro_dravik::node_initialization
