// One AMQP 0-9-1 connection with one channel. Every wait for the broker is bounded. Every failure
// is an amqp::Error and ends the connection: Publisher and consume_forever then make a new one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/amqp/broker.hpp"

namespace toolkit::amqp {

inline constexpr std::string_view json_content_type = "application/json";

struct Exchange {
    std::string name;
    std::string type;  // "direct", "topic" or "fanout".
    bool durable = false;
    bool auto_delete = false;
};

struct Binding {
    Exchange exchange;
    std::string routing_key;
};

struct Queue {
    std::string name;
    std::vector<Binding> bindings;
    bool durable = false;
    bool auto_delete = false;
    std::optional<std::chrono::milliseconds> expires;  // Deleted when unused for so long.
};

struct Message {
    std::string exchange;  // The nameless one routes to the queue that the key names.
    std::string routing_key;
    std::string body;
    std::string content_type{json_content_type};
    std::map<std::string, std::string> headers;  // Those that are no texts are not received.
    bool persistent = false;
    // The broker drops it once it has waited so long in a queue.
    std::optional<std::chrono::milliseconds> expiration;
    // Of a received message, empty or the user that published it, which the broker has checked. It
    // is not sent.
    std::string user_id;
    // Of a received message, whether the broker has delivered it before, to a connection that ended
    // without acknowledging it. It is not sent.
    bool is_redelivered = false;
};

class Channel;

// A received message. Unless it is acknowledged, the broker delivers it again once its connection
// has ended.
class Delivery : public Message {
public:
    Delivery(Message message, std::weak_ptr<Channel> channel, std::uint64_t tag);

    // Once only, from any thread. Returns when the broker has taken notice.
    void acknowledge() const;

private:
    std::weak_ptr<Channel> channel_;
    std::uint64_t tag_;
};

// For one thread at a time. Heartbeats flow only while it is called.
class Connection {
public:
    using Handler = std::function<void(const Delivery&)>;

    explicit Connection(const Broker& broker);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Proves that the broker still answers.
    void ping();

    void declare(const Exchange& exchange);

    // Also declares the exchanges of its bindings. Gives the number of messages that wait in it.
    std::size_t declare(const Queue& queue);

    void remove(const Exchange& exchange);
    void remove(const Queue& queue);

    // Returns once the broker has confirmed the message. One that no queue is bound for is dropped.
    void publish(const Message& message);

    // The first message that waits in the queue, if one does, without declaring the queue.
    std::optional<Delivery> get(const std::string& queue);

    // The most unacknowledged messages that each later `consume` may hold. By default no limit.
    void set_prefetch(std::uint16_t count);

    // Declares the queue; `dispatch` then hands its messages to `handler`.
    void consume(const Queue& queue, Handler handler);

    // Handles one message, or gives false if none came within `timeout` of real time. Throws
    // KeyboardInterrupt as soon as a stop is requested, and whatever the handler throws.
    bool dispatch(clock::Seconds timeout);

private:
    std::shared_ptr<Channel> channel_;
    std::map<std::string, Handler> handlers_;  // By queue, whose name is its consumer's tag.
};

}  // namespace toolkit::amqp
