#pragma once

#include <functional>

namespace kestro_client {

// Runs a service, in which SIGTERM acts as Ctrl-C, and gives the status to end with: 0 when it
// returns or is interrupted, and EX_SOFTWARE after logging an error that ended it.
int hidden_traceback(const std::function<void()>& service);

}  // namespace kestro_client
