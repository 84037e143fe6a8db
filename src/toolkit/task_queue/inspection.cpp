#include "toolkit/task_queue/inspection.hpp"

#include <algorithm>

#include "toolkit/amqp/publisher.hpp"
#include "toolkit/logging.hpp"
#include "toolkit/task_queue/protocol.hpp"
#include "toolkit/uuid.hpp"

namespace toolkit::task_queue {
namespace {

constexpr logging::Logger logger{"toolkit.task_queue.inspection"};

const amqp::Exchange requests{.name = "celery.pidbox", .type = "fanout"};
const amqp::Exchange replies{.name = "reply.celery.pidbox", .type = "direct"};

// Named at random, so that two workers of one name do not take each other's requests.
amqp::Queue mailbox(const amqp::Exchange& exchange, const std::string& routing_key) {
    return {.name = format("{}.{}", uuid::generate(), exchange.name),
            .bindings = {{exchange, routing_key}},
            .auto_delete = true,
            .expires = std::chrono::minutes(1)};
}

bool is_addressed_to(const std::string& node_name, const Json& request) {
    const Json& nodes = member(request, "destination");
    return nodes.empty() || std::find(nodes.begin(), nodes.end(), node_name) != nodes.end();
}

std::optional<amqp::Message> reply_to(const Json& request, const std::string& node_name,
                                      const Json& answers) {
    const Json& answer = member(answers, text_member(request, "method").value_or(""));
    const auto routing_key = text_member(member(request, "reply_to"), "routing_key");
    if (answer.is_null() || !routing_key || !is_addressed_to(node_name, request)) {
        return std::nullopt;
    }
    return amqp::Message{
        .exchange = replies.name,
        .routing_key = *routing_key,
        .body = dump_json(make_object({{node_name, answer}})),
        .headers = {{"ticket", text_member(request, "ticket").value_or("")}},
    };
}

// Apart from the worker's own connection, which an inspection must never cost it.
void send_reply(const amqp::Broker& broker, const amqp::Message& reply) {
    try {
        amqp::Publisher::shared(broker).publish(reply);
    } catch (const amqp::Error& error) {
        logger.warning("Couldn't answer an inspection: {}", error);
    }
}

void collect(const Json& reply, std::map<std::string, TaskNames>& workers) {
    for (const auto& [node_name, tasks] : reply.items()) {
        if (tasks.is_array() && std::ranges::all_of(tasks, &Json::is_string)) {
            TaskNames& known = workers[node_name];
            known.insert(known.end(), tasks.begin(), tasks.end());
        }
    }
}

}  // namespace

std::map<std::string, TaskNames> inspect_registered(const amqp::Broker& broker,
                                                    clock::Seconds patience) {
    const std::string ticket = uuid::generate();
    const Json request = make_object({
        {"method", "registered"},
        {"arguments", Json::object()},
        {"ticket", ticket},
        {"reply_to", make_object({{"exchange", replies.name}, {"routing_key", ticket}})},
    });
    std::map<std::string, TaskNames> workers;
    amqp::Connection connection(broker);
    connection.consume(mailbox(replies, ticket),
                       [&](const amqp::Delivery& reply) { collect(body_of(reply), workers); });
    connection.declare(requests);
    connection.publish({.exchange = requests.name, .body = dump_json(request)});
    const auto end = std::chrono::steady_clock::now() + patience;
    while (connection.dispatch(end - std::chrono::steady_clock::now())) {
    }
    return workers;
}

void answer_inspections(amqp::Connection& connection, const amqp::Broker& broker,
                        const std::string& node_name, const TaskNames& tasks) {
    const Json answers =
        make_object({{"ping", make_object({{"ok", "pong"}})}, {"registered", tasks}});
    connection.consume(mailbox(requests, ""), [=](const amqp::Delivery& request) {
        request.acknowledge();
        if (const auto reply = reply_to(body_of(request), node_name, answers)) {
            send_reply(broker, *reply);
        }
    });
}

}  // namespace toolkit::task_queue
