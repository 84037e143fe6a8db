// The errors of a protocol client that cannot reach or drive its device. While a state is read,
// they mean "no state", and so "not available".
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

class PowerDeviceExecCommandError : public PowerDeviceClientException {
public:
    using PowerDeviceClientException::PowerDeviceClientException;
};

}  // namespace kestro_dravik::power_control
