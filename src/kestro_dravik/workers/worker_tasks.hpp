// The tasks that kestro-dravik-worker runs, each with its body: the one list of them, which the
// self-check also reads.
#pragma once

#include <vector>

#include "toolkit/task_queue/worker.hpp"

namespace kestro_dravik::workers {

std::vector<toolkit::task_queue::Registration> worker_tasks();

}  // namespace kestro_dravik::workers
