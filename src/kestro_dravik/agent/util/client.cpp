#include "kestro_dravik/agent/util/client.hpp"

#include <utility>

#include "toolkit/amqp/publisher.hpp"

namespace kestro_dravik::agent {
namespace {

using toolkit::dump_json;
using toolkit::member;

constexpr Seconds deadline_check_interval{0.1};

Json make_request(const std::string& method, const Json& args) {
    return toolkit::make_object({{"method", method}, {"args", args}});
}

// A part of a millisecond would let the broker drop the request before its time.
std::chrono::milliseconds expiration_of(Seconds expiry) {
    return std::chrono::ceil<std::chrono::milliseconds>(expiry);
}

}  // namespace

RPCClient::RPCClient(amqp::Broker broker, std::string topic, RPCOptions options)
    : broker_(std::move(broker)), topic_(std::move(topic)), options_(std::move(options)) {}

Json RPCClient::call(const std::string& method, const Json& args) const {
    if (!options_.wait_for_reply) {
        amqp::Publisher::shared(broker_).publish(
            to_message(make_request(method, args), CONF().RPC_CAST_EXPIRY));
        return nullptr;
    }
    const Json reply = await_reply(make_request(method, args));
    if (!reply.contains("result")) {
        throw MalformedReply(
            format("The reply has no result: topic={}, method={}", topic_, method));
    }
    return reply["result"];
}

void RPCClient::cast(const std::string& method, const Json& args) const {
    amqp::Publisher::shared(broker_).publish({.exchange = broadcast_exchange(topic_),
                                              .body = dump_json(make_request(method, args)),
                                              .expiration = expiration_of(CONF().RPC_CAST_EXPIRY)});
}

amqp::Message RPCClient::to_message(const Json& request, Seconds expiry) const {
    return {.exchange = DEFAULT_EXCHANGE,
            .routing_key = routing_key(topic_, options_.server.value_or("")),
            .body = dump_json(request),
            .expiration = expiration_of(expiry)};
}

Json RPCClient::await_reply(Json request) const {
    const std::string msg_id = new_message_id();
    request["msg_id"] = msg_id;
    Json reply;
    amqp::Connection connection(broker_);
    connection.consume(reply_queue(msg_id), [&](const amqp::Delivery& delivery) {
        if (auto body = body_of(delivery); body && member(*body, "msg_id") == msg_id) {
            delivery.acknowledge();
            reply = std::move(*body);
        }
    });
    connection.publish(to_message(request, options_.timeout));

    const clock::Deadline deadline(options_.timeout);
    while (reply.is_null()) {
        if (deadline.has_passed()) {
            throw TimeoutError(format("Failed waiting for reply by timeout: topic={}, method={}",
                                      topic_, request["method"]));
        }
        connection.dispatch(deadline_check_interval);
    }
    return reply;
}

RPCProxy::RPCProxy(const std::string& topic, const RPCOptions& options)
    : client_(agent_broker(), topic, options),
      fanout_(topic != TargetTypes::SERVER && !options.server) {}

RPCProxy RPCProxy::control_agent(const std::string& host, RPCOptions options) {
    if (host.empty()) {
        throw ValueError("The control agent's host has no name.");
    }
    options.server = host;
    return RPCProxy(TargetTypes::CONTROL, options);
}

Json RPCProxy::invoke(const std::string& method, const Json& args) const {
    if (fanout_) {
        client_.cast(method, args);
        return nullptr;
    }
    return client_.call(method, args);
}

}  // namespace kestro_dravik::agent
