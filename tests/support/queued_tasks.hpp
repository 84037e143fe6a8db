#pragma once

#include <vector>

#include "support/broker.hpp"
#include "toolkit/task_queue/protocol.hpp"

namespace support {

// Points the settings at the lab's broker and at a task queue of the test's own.
class QueuedTasks : public BrokerQueue {
public:
    explicit QueuedTasks(TestSettings& settings);

    // Each task queued since the last call, as [name, [positional arguments], {named arguments}].
    toolkit::Json take() const;
};

}  // namespace support
