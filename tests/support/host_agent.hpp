// The agent of host_agent.py, on the lab's broker.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/paths.hpp"
#include "toolkit/amqp/broker.hpp"
#include "toolkit/json.hpp"
#include "toolkit/process.hpp"

namespace support {

// Whom a call of the agent server comes from.
struct AgentCaller {
    std::optional<toolkit::amqp::Broker> broker;  // The lab's, by default.
    bool names_user = false;                      // In the property user_id of each request.
};

// Serves a topic under a name while it lives.
class HostAgent {
public:
    using Json = toolkit::Json;

    enum class Pace { in_turn, at_once };

    // Returns once it listens, on the lab's broker or on `at`.
    HostAgent(const std::string& topic, std::string name,
              const std::optional<toolkit::amqp::Broker>& at = {});
    HostAgent(const HostAgent&) = delete;
    HostAgent& operator=(const HostAgent&) = delete;
    ~HostAgent();

    static Json request(const std::string& method, const Json& args = Json::object());

    // Sends requests to the agent server, and gives their results in the same order.
    static std::vector<Json> call_server(const std::vector<Json>& requests,
                                         Pace pace = Pace::in_turn, const AgentCaller& caller = {});

    const std::string& name() const { return name_; }

    // A method that has not been given a result is never answered.
    void answer(const std::string& method, const Json& result) const;

    // All requests and broadcasts so far, once there are so many, without their "msg_id".
    std::vector<Json> received(std::size_t at_least = 0) const;

private:
    std::string name_;
    TemporaryFolder folder_;
    toolkit::process::Child child_;
};

}  // namespace support
