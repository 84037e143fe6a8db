#include "kestro_dravik/agent/util/protocol.hpp"

#include <chrono>

#include "kestro_dravik/settings.hpp"
#include "toolkit/json.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_dravik::agent {
namespace {

constexpr std::chrono::seconds rabbit_queue_ttl{1800};

}  // namespace

amqp::Broker agent_broker() {
    amqp::Broker broker = kestro_client::get_rabbit_broker(CONF());
    if (!CONF().AGENT_VHOST.empty()) {
        broker.vhost = CONF().AGENT_VHOST;
    }
    return broker;
}

std::string new_message_id() {
    return text::replace_all(toolkit::uuid::generate(), "-", "");
}

std::string routing_key(std::string_view topic, std::string_view server) {
    return server.empty() ? std::string(topic) : format("{}.{}", topic, server);
}

std::string broadcast_exchange(std::string_view topic) {
    return format("{}_fanout", topic);
}

amqp::Queue request_queue(std::string_view topic, std::string_view server) {
    const std::string key = routing_key(topic, server);
    return {.name = key, .bindings = {{{.name = DEFAULT_EXCHANGE, .type = "topic"}, key}}};
}

amqp::Queue new_broadcast_queue(std::string_view topic) {
    const amqp::Exchange exchange{
        .name = broadcast_exchange(topic), .type = "fanout", .auto_delete = true};
    return {.name = format("{}_{}", exchange.name, new_message_id()),
            .bindings = {{exchange, std::string(topic)}},
            .expires = rabbit_queue_ttl};
}

amqp::Queue reply_queue(std::string_view msg_id) {
    return {.name = format("reply_{}", msg_id), .expires = rabbit_queue_ttl};
}

std::optional<Json> body_of(const amqp::Message& message) {
    return message.content_type == amqp::json_content_type ? toolkit::parse_json(message.body)
                                                           : std::nullopt;
}

bool is_true(const Json& value) {
    return !value.empty() && value != false && value != 0 && value != Json("");
}

}  // namespace kestro_dravik::agent
