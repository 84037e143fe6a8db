// The errors of a stored power control. Whoever works one catches PowerDeviceException.
#pragma once

#include <stdexcept>
#include <string_view>

#include "kestro_dravik/power_control/actions.hpp"
#include "toolkit/errors.hpp"

namespace kestro_dravik::power_control {

class PowerDeviceException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PowerDeviceNotAvailable : public PowerDeviceException {
public:
    explicit PowerDeviceNotAvailable(std::string_view control_type);
};

class PowerDeviceNameNotFound : public PowerDeviceException {
public:
    explicit PowerDeviceNameNotFound(std::string_view control_type);
};

class PowerDeviceProtocolNotFound : public PowerDeviceException {
public:
    explicit PowerDeviceProtocolNotFound(std::string_view protocol_type);
};

class PowerDeviceClientNotSupported : public PowerDeviceException {
public:
    PowerDeviceClientNotSupported(std::string_view control_type, std::string_view protocol_type);
};

// The device could not be reached, logged in to or commanded.
class PowerDeviceConnectionError : public PowerDeviceException {
public:
    using PowerDeviceException::PowerDeviceException;
};

// The device answered that it would not carry out a switching.
class PowerDeviceRefused : public PowerDeviceException {
public:
    using PowerDeviceException::PowerDeviceException;
};

// A switching that was sent, and whose state the device did not report within the wait: it may
// still be carried out, and nothing may treat it as undone.
class PowerSentNotConfirmed : public PowerDeviceException {
public:
    PowerSentNotConfirmed(PowerState action, std::string_view reason);
};

// A record that would give one device two records, or move links to another device. It is the
// manager's refusal, and so a ValueError.
class PowerControlConflict : public toolkit::ValueError {
public:
    using toolkit::ValueError::ValueError;
};

// Its removal would leave a node that has other links without a default one: the tracker could
// then no longer reset it.
class PowerControlNeededAsDefault : public toolkit::ValueError {
public:
    explicit PowerControlNeededAsDefault(std::string_view control_type);
};

// The device refused the credentials. It is no client error, so that a wrong password does not
// pass for a device that is switched off.
class PowerDeviceAuthenticateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestro_dravik::power_control
