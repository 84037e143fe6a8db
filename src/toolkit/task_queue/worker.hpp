// Runs the tasks of an application, each in a thread. A message that is malformed or names no
// known task is logged and dropped, and so is a task that has expired before it began or whose
// claim is refused; a task that fails is logged and not tried again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/task_queue/protocol.hpp"

namespace toolkit::task_queue {

struct Registration {
    std::string_view name;
    Acknowledge acknowledge;

    // Gives the body with the call's arguments in place. Throws ValueError if they do not fit.
    std::function<std::function<void()>(const Call&)> prepare;

    // If there is one, asked just before a call would begin: why it must not, or nothing. Its
    // sender's clock and the worker's only tell that a call has expired; a claim that the sender's
    // giving up would have taken first tells that it has not, and one of a call's id that its
    // sender's earlier sending has taken tells that the call has run already.
    std::function<std::optional<std::string>(const Call&)> claim;
};

// `body` is called with the task's arguments.
template <class Arguments, App (&app)(), class Body>
Registration implement(const Task<Arguments, app>& task, Body body) {
    return {task.name,
            task.acknowledge,
            [body](const Call& call) {
                Arguments arguments{};
                bind_arguments(call, arguments.signature());
                return std::bind_front(body, std::move(arguments));
            },
            {}};
}

struct Worker {
    App app;
    std::string node_name;
    std::uint16_t concurrency;
    std::vector<Registration> tasks;
};

// Outlasts any outage of the broker. Ends with KeyboardInterrupt once the running tasks have ended
// or noticed the interrupt too; those that have not started stay in the queue.
[[noreturn]] void run(const Worker& worker);

}  // namespace toolkit::task_queue
