#pragma once

#include <functional>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::workers {

// Runs a step of a service's loop, which no error may end: it is logged, an outage under the name
// of the peer. False if the step failed.
bool log_failure_of(const Logger& logger, const std::function<void()>& step);

}  // namespace kestro_dravik::workers
