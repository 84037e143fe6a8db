#include "support/host_agent.hpp"

#include <csignal>
#include <stdexcept>
#include <utility>

#include <unistd.h>

#include "support/lab.hpp"
#include "support/testing.hpp"
#include "toolkit/file.hpp"
#include "toolkit/format.hpp"
#include "toolkit/text.hpp"

namespace support {
namespace {

using toolkit::Json;
using toolkit::process::Command;

Command agent_command(Command arguments) {
    arguments.insert(arguments.begin(), source_path("tests/support/host_agent.py"));
    return arguments;
}

// The broker's address holds its password, which the list of processes is not to show.
toolkit::process::Environment agent_environment() {
    return {{"BROKER_URL", lab::variable("LAB_BROKER_URL")}};
}

// The names of the tests' users and vhosts need no escaping.
toolkit::process::Environment agent_environment(const toolkit::amqp::Broker& broker) {
    return {{"BROKER_URL",
             toolkit::format("amqp://{}:{}@{}:{}/{}", broker.user, broker.password.reveal(),
                             broker.host, broker.port, broker.vhost)}};
}

}  // namespace

HostAgent::HostAgent(const std::string& topic, std::string name,
                     const std::optional<toolkit::amqp::Broker>& at)
    : name_(std::move(name)),
      child_(agent_command({"serve", topic, name_, folder_.path()}),
             {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
             at ? agent_environment(*at) : agent_environment()) {
    if (!eventually([&] { return exists(folder_ / "received"); })) {
        throw std::runtime_error("The host agent does not listen");
    }
}

HostAgent::~HostAgent() {
    child_.send(SIGTERM);
    child_.wait();
}

Json HostAgent::request(const std::string& method, const Json& args) {
    return toolkit::make_object({{"method", method}, {"args", args}});
}

std::vector<Json> HostAgent::call_server(const std::vector<Json>& requests, Pace pace,
                                         const AgentCaller& caller) {
    Command call{"call"};
    if (pace == Pace::at_once) {
        call.emplace_back("--at-once");
    }
    if (caller.names_user) {
        call.emplace_back("--user-id");
    }
    return Json::parse(output_of(
        agent_command(call),
        {.input = Json(requests).dump(),
         .environment = caller.broker ? agent_environment(*caller.broker) : agent_environment()}));
}

void HostAgent::answer(const std::string& method, const Json& result) const {
    toolkit::file::replace(folder_ / method, result.dump());
}

std::vector<Json> HostAgent::received(std::size_t at_least) const {
    std::vector<std::string> lines;
    EXPECT_TRUE(eventually([&] {
        lines = toolkit::text::split(toolkit::file::read(folder_ / "received"), '\n');
        lines.pop_back();  // Empty, or still being written.
        return lines.size() >= at_least;
    }));
    std::vector<Json> messages;
    for (const std::string& line : lines) {
        messages.emplace_back(Json::parse(line)).erase("msg_id");
    }
    return messages;
}

}  // namespace support
