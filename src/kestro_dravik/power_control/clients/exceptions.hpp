// The errors of a protocol client that cannot reach or drive its device. While a state is read,
// they mean "no state", and so "not available". While a coil is switched, each but the last two
// leaves open whether the device got the command.
#pragma once

#include <stdexcept>

namespace kestro_dravik::power_control {

class PowerDeviceClientException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PowerDeviceClientConnectionError : public PowerDeviceClientException {
public:
    using PowerDeviceClientException::PowerDeviceClientException;
};

class PowerDeviceClientSshConnectionError : public PowerDeviceClientException {
public:
    using PowerDeviceClientException::PowerDeviceClientException;
};

// A switching that certainly did not reach the device: it could not be reached or logged in to.
class PowerDeviceCommandNotSent : public PowerDeviceClientException {
public:
    using PowerDeviceClientException::PowerDeviceClientException;
};

// A switching that the device answered it would not carry out.
class PowerDeviceCommandRefused : public PowerDeviceClientException {
public:
    using PowerDeviceClientException::PowerDeviceClientException;
};

}  // namespace kestro_dravik::power_control
