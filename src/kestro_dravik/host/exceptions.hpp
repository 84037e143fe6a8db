// The errors with which the host tasks end.
#pragma once

#include <stdexcept>

namespace kestro_dravik::host {

// Some servers could not be evacuated.
class EvacuationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HostEvacuationNotAllowed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Some servers could not be migrated.
class MigrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InstancesPowerOffNotAllowed : public MigrationError {
public:
    using MigrationError::MigrationError;
};

// Some servers could not be stopped or started.
class InstanceInvalidStatus : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host may not be switched, was not switched, or did not behave as a switched host does.
class HostPowerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestro_dravik::host
