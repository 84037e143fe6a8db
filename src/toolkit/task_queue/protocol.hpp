// Tasks on the wire: version 2 of Celery's message protocol, in JSON. What cannot be read is a
// ValueError, whose text never shows an argument's value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/amqp/connection.hpp"
#include "toolkit/json.hpp"
#include "toolkit/task_queue/task.hpp"

namespace toolkit::task_queue {

struct Call {
    std::string task;
    std::string id;
    Json args = Json::array();
    Json kwargs = Json::object();
    std::optional<clock::Time> expires;  // Celery's header of that name.
    bool is_redelivered = false;         // A received call's; see amqp::Message.
};

amqp::Queue queue_of(const App& app);

// Laid out as the signature says unless a layout is given.
Call make_call(std::string_view task, const Signature& arguments, const Layout* layout = nullptr);

// Stores the call's arguments in the members that the signature names.
void bind_arguments(const Call& call, const Signature& signature);

amqp::Message to_message(const App& app, const Call& call);
Call read_call(const amqp::Message& message);

// Null if the message is no JSON.
Json body_of(const amqp::Message& message);

}  // namespace toolkit::task_queue
