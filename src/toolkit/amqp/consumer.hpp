// The loop of a service that lives on messages.
#pragma once

#include <functional>

#include "toolkit/amqp/connection.hpp"

namespace toolkit::amqp {

// Connects, lets `set_up` say what to consume, and dispatches in the calling thread. After any
// error, also a handler's, it logs, waits and starts over, and what was not acknowledged comes
// again: a handler must acknowledge what it can never handle. Ends only with KeyboardInterrupt.
[[noreturn]] void consume_forever(const Broker& broker,
                                  const std::function<void(Connection&)>& set_up);

}  // namespace toolkit::amqp
