// Where a message broker is, and how patient to be with it.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

#include "toolkit/clock.hpp"
#include "toolkit/secret.hpp"

namespace toolkit::amqp {

// The broker could not be reached, did not answer in time, or refused what it was asked.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The broker is there, and has turned down our account or a request.
class Refusal : public Error {
public:
    using Error::Error;
};

struct Broker {
    std::string host;
    int port = 5672;
    std::string user;
    Secret password;
    std::string vhost = "/";
    clock::Seconds timeout{10};          // For each answer of the broker, in real time.
    std::chrono::seconds heartbeat{30};  // Twice as long a silence ends a connection; 0 for never.

    friend bool operator==(const Broker&, const Broker&) = default;
};

}  // namespace toolkit::amqp
