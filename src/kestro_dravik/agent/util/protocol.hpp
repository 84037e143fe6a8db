// What all who speak to the host agents have in common; docs/protocols.md describes it. The broker
// refuses a declaration that differs from an agent's, so no attribute here may change.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kestro_dravik/common.hpp"
#include "toolkit/amqp/connection.hpp"

namespace kestro_dravik::agent {

namespace amqp = toolkit::amqp;

inline constexpr const char* DEFAULT_EXCHANGE = "kso_agent";

// The topics.
struct TargetTypes {
    static constexpr const char* COMPUTE = "kestro_agent_compute";
    static constexpr const char* SERVER = "kestro_agent_server";
    static constexpr const char* CONTROL = "kestro_agent_control";
    static constexpr const char* MLX = "kestro_agent_mlx";
};

// No reply came in time. The operation may have run all the same.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MalformedReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// RABBIT_QUEUES's broker, in AGENT_VHOST if that is set.
amqp::Broker agent_broker();

std::string new_message_id();

// Of one server of the topic or, without a name, of whichever is free.
std::string routing_key(std::string_view topic, std::string_view server);

std::string broadcast_exchange(std::string_view topic);

amqp::Queue request_queue(std::string_view topic, std::string_view server = {});
amqp::Queue new_broadcast_queue(std::string_view topic);
amqp::Queue reply_queue(std::string_view msg_id);

// No value unless the message is JSON and says so.
std::optional<Json> body_of(const amqp::Message& message);

// Agents say no with null, false, zero or anything empty.
bool is_true(const Json& value);

}  // namespace kestro_dravik::agent
