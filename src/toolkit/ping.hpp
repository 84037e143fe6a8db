// Echo requests, sent by the system's `ping`. A ping that cannot be started is a
// std::system_error. One that was cut short says nothing about the host: after a stop request that
// is a KeyboardInterrupt, and after any other signal a std::runtime_error.
#pragma once

#include <string>

namespace toolkit::ping {

// Whether the host answers any of the requests. A name that does not resolve does not answer.
bool answers(const std::string& host, int requests = 1);

// Sends one request, so that the kernel learns the host's hardware address, and waits only a
// moment for a host that stays silent.
void knock(const std::string& host);

}  // namespace toolkit::ping
