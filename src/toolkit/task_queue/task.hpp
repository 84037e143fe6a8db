// Background tasks as those who queue them see them. A task is a name and a struct of arguments,
// whose `signature()` ties each member to its place in the message; only the worker has its body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/amqp/broker.hpp"

namespace toolkit::task_queue {

struct App {
    amqp::Broker broker;
    std::string name;  // Also that of its queue, its exchange and their routing key.
};

struct Parameter {
    using Target =
        std::variant<bool*, int*, std::int64_t*, double*, std::string*, std::optional<std::string>*,
                     Secret*, std::optional<Secret>*, std::vector<std::string>*>;

    std::string_view name;
    Target target;
};

// The required arguments are sent by position and the others by name. The worker takes any of them
// in either way, and leaves an optional one that is missing at its member's default.
struct Signature {
    std::vector<Parameter> required;
    std::vector<Parameter> optional;
};

enum class Acknowledge {
    before_running,  // Never runs twice, and is lost with a worker that is killed.
    after_running,   // Is never lost, and so must be safe to repeat.
};

// Returns once the broker has stored the task, and throws amqp::Error otherwise.
void send(const App& app, std::string_view task, const Signature& arguments);

template <class Arguments, App (&app)()>
struct Task {
    std::string_view name;
    Acknowledge acknowledge = Acknowledge::before_running;

    void delay(Arguments arguments) const { send(app(), name, arguments.signature()); }
};

}  // namespace toolkit::task_queue
