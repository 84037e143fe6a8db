// The serving side of the agents' RPC. Requests run side by side, each at most once. One that fails
// or is refused is logged and answered with null; nothing that a caller sends ends the server.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "kestro_dravik/agent/util/operation.hpp"
#include "kestro_dravik/agent/util/protocol.hpp"
#include "toolkit/amqp/publisher.hpp"

namespace kestro_dravik::agent {

// What a message asks for: a JSON object with a method, or no value.
std::optional<Json> request_of(const amqp::Message& message);

// A request that its sender may not make.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws Refused unless the sender may have the method run with these arguments. The sender is the
// broker user that the message says, which the broker has checked, or empty if it says none.
using Admission =
    std::function<void(const std::string& method, const Json& args, const std::string& sender)>;

class RPCServer {
public:
    // Without a name it takes only what is sent to the topic as a whole. Without an admission it
    // runs what anybody sends.
    RPCServer(Dispatcher dispatcher, amqp::Broker broker, std::string topic,
              std::string server = {}, Admission admission = {});

    // Serves, across losses of the broker, until a stop is requested. Then it finishes the requests
    // that it has taken and throws KeyboardInterrupt.
    [[noreturn]] void start();

    // The result of a request that `request_of` gave, or null.
    Json run(const Json& request, const std::string& sender = {}) const;

private:
    void serve_topic_request(const Json& request, const std::string& sender);

    Dispatcher dispatcher_;
    Admission admission_;
    amqp::Broker broker_;
    std::string topic_;
    std::string server_;
    amqp::Publisher producer_;
};

}  // namespace kestro_dravik::agent
