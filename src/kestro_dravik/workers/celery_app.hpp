// The application that all background tasks belong to. A module declares its tasks in its
// tasks.hpp, for which a caller links only this library; cmd/worker.cpp gives them their bodies.
#pragma once

#include "toolkit/task_queue/task.hpp"

namespace kestro_dravik::workers {

using toolkit::task_queue::Acknowledge;
using toolkit::task_queue::Layout;
using toolkit::task_queue::Signature;

toolkit::task_queue::App app();

// Its `delay` throws toolkit::amqp::Error.
template <class Arguments>
using Task = toolkit::task_queue::Task<Arguments, app>;

}  // namespace kestro_dravik::workers
