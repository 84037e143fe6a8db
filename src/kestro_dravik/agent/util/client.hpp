// The calling side of the agents' RPC, safe in any thread. Nothing is retried. It throws
// amqp::Error, also for an exchange that no server has declared yet, and while it waits for a reply
// TimeoutError, MalformedReply and KeyboardInterrupt. Every request expires on the broker: one
// whose reply is awaited at its time-out, any other after RPC_CAST_EXPIRY, so that no agent carries
// out what its caller has given up on.
#pragma once

#include <optional>
#include <string>

#include "kestro_dravik/agent/util/protocol.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::agent {

struct RPCOptions {
    std::optional<std::string> server;
    bool wait_for_reply = true;
    Seconds timeout = CONF().RPC_TIMEOUT;
};

class RPCClient {
public:
    RPCClient(amqp::Broker broker, std::string topic, RPCOptions options = {});

    // Null if the reply is not awaited, and if the operation has failed or does not exist.
    Json call(const std::string& method, const Json& args) const;

    // To every server of the topic. None answers.
    void cast(const std::string& method, const Json& args) const;

private:
    amqp::Message to_message(const Json& request, Seconds expiry) const;
    Json await_reply(Json request) const;

    amqp::Broker broker_;
    std::string topic_;
    RPCOptions options_;
};

// The agents of a topic, on the broker of the settings.
class RPCProxy {
public:
    explicit RPCProxy(const std::string& topic, const RPCOptions& options = {});

    // The control agent of exactly that host. Throws ValueError if the name is empty, for then any
    // host's agent would do the work.
    static RPCProxy control_agent(const std::string& host, RPCOptions options = {});

    // A broadcast if no server is named, except on the agent server's topic; otherwise a call.
    Json invoke(const std::string& method, const Json& args = Json::object()) const;

private:
    RPCClient client_;
    bool fanout_;
};

}  // namespace kestro_dravik::agent
