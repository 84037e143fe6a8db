// Requests for single objects, in SNMP version 2c over UDP and IPv4.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestro_dravik/power_control/clients/snmp_data.hpp"

namespace kestro_dravik::power_control {

// The agent did not answer, or answered with an error.
class SNMPError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The agent answered with an error: it did not carry out the request.
class SNMPRefusal : public SNMPError {
public:
    using SNMPError::SNMPError;
};

using Oid = std::vector<std::uint32_t>;

class SnmpSession {
public:
    // Throws PowerDeviceClientConnectionError, as for a host name that does not resolve.
    SnmpSession(const std::string& host, int port, const Secret& community, Seconds timeout);

    // Both give the value that the answer carries, and throw SNMPError. A value that its type
    // cannot hold is a ValueError.
    SnmpValue get(const Oid& name);
    SnmpValue set(const Oid& name, const SnmpValue& value);

private:
    std::unique_ptr<void, void (*)(void*)> handle_;
};

}  // namespace kestro_dravik::power_control
