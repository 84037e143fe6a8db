// Background tasks as those who queue them see them. A task is a name and a struct of arguments,
// whose `signature()` ties each member to its place in the message; only the worker has its body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/amqp/broker.hpp"
#include "toolkit/clock.hpp"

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
// in either way, by position in this order, and leaves an optional one that is missing at its
// member's default.
struct Signature {
    std::vector<Parameter> required;
    std::vector<Parameter> optional;
};

// How a sender lays the arguments out instead: the first `by_position` parameters (the required
// ones, then the others) by position, and then those of `by_name`, by name and in that order. What
// it leaves out is missing.
struct Layout {
    std::size_t by_position = 0;
    std::vector<std::string_view> by_name;
};

enum class Acknowledge {
    before_running,  // Never runs twice, and is lost with a worker that is killed.
    after_running,   // Is never lost, and so must be safe to repeat.
};

// A task that a worker has not begun by `expires` is dropped unrun. Its clock is that of the
// sender's and the worker's hosts, so a sender that must know that a task it gives up is never
// carried out also has the worker claim it (Registration::claim). A sender that may queue the same
// task again gives it an `id` of its own, which the worker's claim can tell; it is new otherwise.
struct Sending {
    const Layout* layout = nullptr;
    std::optional<clock::Time> expires;
    std::optional<std::string> id;
};

// Returns once the broker has stored the task, and throws amqp::Error otherwise.
void send(const App& app, std::string_view task, const Signature& arguments,
          const Sending& sending = {});

template <class Arguments, App (&app)()>
struct Task {
    std::string_view name;
    Acknowledge acknowledge = Acknowledge::before_running;
    const Layout* layout = nullptr;  // That of most senders, if the signature's is not.

    void delay(Arguments arguments, std::optional<clock::Time> expires = std::nullopt) const {
        send(app(), name, arguments.signature(), {.layout = layout, .expires = expires});
    }

    void delay(Arguments arguments, const Layout* sender_layout,
               const std::optional<std::string>& id = std::nullopt) const {
        send(app(), name, arguments.signature(), {.layout = sender_layout, .id = id});
    }
};

}  // namespace toolkit::task_queue
