// Echo requests, sent by the system's `ping`. A ping that cannot be started is a
// std::system_error. One that was cut short says nothing about the host: after a stop request that
// is a KeyboardInterrupt, and after any other signal a std::runtime_error.
#pragma once

#include <optional>
#include <string>

#include "toolkit/clock.hpp"

namespace toolkit::ping {

// Whether the host answers any of the requests. A name that does not resolve does not answer.
// Without a `wait`, a silent host is given ping's own 10 seconds after the last request.
bool answers(const std::string& host, int requests = 1,
             std::optional<clock::Seconds> wait = std::nullopt);

// Sends one request, so that the kernel learns the host's hardware address, and waits only a
// moment for a host that stays silent.
void knock(const std::string& host);

}  // namespace toolkit::ping
