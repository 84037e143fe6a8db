#include "support/api.hpp"

#include "kestro_dravik/api/dravik_api/app.hpp"
#include "toolkit/http_client.hpp"
#include "toolkit/pattern.hpp"

namespace support {
namespace {

using toolkit::format;
using toolkit::Json;
using toolkit::member;
using toolkit::http_server::Request;

// Through the other kind of JSON value, which sorts its members.
std::string in_any_order(std::string_view text) {
    return nlohmann::json::parse(text).dump();
}

toolkit::process::Command api_command(toolkit::process::Command options, std::string program) {
    options.insert(options.begin(), {std::move(program), "--port", "0"});
    return options;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const ApiAnswer& answer) {
    return stream << answer.status << ' ' << answer.body;
}

testing::Matcher<ApiAnswer> Refuses(int status, const testing::Matcher<std::string>& message) {
    const auto message_of = [](const ApiAnswer& answer) {
        return toolkit::to_text(member(member(answer.body, "error"), "message"));
    };
    return AllOf(testing::Field("status", &ApiAnswer::status, status),
                 testing::ResultOf("message", message_of, message));
}

testing::Matcher<ApiAnswer> Answers(int status, std::string_view body) {
    const auto body_of = [](const ApiAnswer& answer) { return in_any_order(answer.body.dump()); };
    return AllOf(testing::Field("status", &ApiAnswer::status, status),
                 testing::ResultOf("body", body_of, in_any_order(body)));
}

ApiClient::ApiClient(Send send, const toolkit::Secret& token)
    : token(token), send_(std::move(send)) {}

ApiAnswer ApiClient::call(std::string method, const std::string& path, Body body) const {
    Request request{std::move(method), "/v1" + path, headers, std::move(body.text), remote_address};
    if (!token.empty()) {
        request.headers.add(kestro_client::AUTH_TOKEN_HEADER, token.reveal());
    }
    const toolkit::http::Response response = send_(std::move(request));
    return {response.status, response.body.empty() ? Json() : Json::parse(response.body),
            response.headers};
}

InProcessApi::InProcessApi() : application_(kestro_dravik::api::create_app()) {}

ApiClient InProcessApi::client(const toolkit::Secret& token) const {
    return {[this](Request request) { return answer(std::move(request)); }, token};
}

toolkit::http::Response InProcessApi::answer(Request request) const {
    return application_.answer(std::move(request));
}

RunningApi::RunningApi(toolkit::process::Command options, std::string program)
    : RunningProgram(api_command(std::move(options), std::move(program))) {
    const toolkit::Pattern announcement(R"(Serving \w+ on \S+ port (\d+)\.)");
    if (!eventually([&] { return announcement.is_found_in(log()) || !is_running(); }) ||
        !is_running()) {
        throw std::runtime_error("The API did not start:\n" + log());
    }
    port_ = std::stoi(announcement.groups_in(log())->front());
}

std::string RunningApi::url() const {
    return format("http://127.0.0.1:{}/v1", port_);
}

ApiClient RunningApi::client(const toolkit::Secret& token) const {
    const auto send = [port = port_](const Request& request) {
        return toolkit::http_client::send(
            {.method = request.method,
             .url = format("http://127.0.0.1:{}{}", port, request.target),
             .headers = request.headers,
             .body = request.body.empty() ? std::nullopt : std::optional(request.body)});
    };
    return {send, token};
}

}  // namespace support
