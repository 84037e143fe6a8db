// Requests to the REST API, answered in this process on a database of its own. The input is a
// byte that chooses the caller (an administrator, a plain user, or no token), then a request line
// "METHOD TARGET", header lines "Name: value", an empty line and the body.
//
// Paths with an action are left out: those switch power and move servers.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "fuzz/fuzzing.hpp"
#include "support/api.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/json.hpp"
#include "toolkit/text.hpp"
#include "toolkit/url.hpp"

namespace {

namespace text = toolkit::text;
using toolkit::http_server::Request;

struct Stage {
    fuzz::Settings settings;
    support::TestDatabase database{settings};
    support::FakeCloud cloud{settings};
    support::InProcessApi api;
    std::array<toolkit::Secret, 3> tokens{
        cloud.issue_token({}), cloud.issue_token({.name = "demo", .roles = {"member"}}), ""};
};

bool has_action(const std::string& target) {
    const std::string path = text::split(target, '?').front();
    return text::to_lower(toolkit::url::decode(path).value_or(path)).find("action") !=
               std::string::npos ||
           text::to_lower(path).find("action") != std::string::npos;
}

// Null for a request line without a target, or one that names an action.
std::optional<Request> request_of(std::string_view input, const toolkit::Secret& token) {
    std::vector<std::string> lines = text::split(input, '\n');
    const std::vector<std::string> start = text::split(lines.front(), ' ');
    if (start.size() != 2 || has_action(start[1])) {
        return std::nullopt;
    }
    Request request{start[0], "/v1" + start[1], {}, {}, "127.0.0.1"};
    std::size_t line = 1;
    for (; line < lines.size() && !lines[line].empty(); ++line) {
        const auto colon = lines[line].find(':');
        try {
            request.headers.add(lines[line].substr(0, colon),
                                colon == std::string::npos ? "" : lines[line].substr(colon + 1));
        } catch (const toolkit::ValueError&) {  // The server would not have taken it.
            return std::nullopt;
        }
    }
    for (++line; line < lines.size(); ++line) {
        request.body += lines[line] + (line + 1 < lines.size() ? "\n" : "");
    }
    if (!token.empty()) {
        request.headers.add(kestro_client::AUTH_TOKEN_HEADER, token.reveal());
    }
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Stage* const stage = new Stage;
    if (size == 0) {
        return 0;
    }
    auto request = request_of(fuzz::text_of(data + 1, size - 1), stage->tokens[data[0] % 3]);
    if (!request) {
        return -1;
    }
    const std::string line = request->method + " " + request->target;
    const toolkit::http::Response answer = stage->api.answer(std::move(*request));
    if (answer.status >= 500 && answer.status != 503) {
        std::cerr << line << " was answered with " << answer.status << ": " << answer.body << '\n';
        std::abort();
    }
    if (!answer.body.empty() && !toolkit::parse_json(answer.body)) {
        std::cerr << line << " was answered with no JSON: " << answer.body << '\n';
        std::abort();
    }
    return 0;
}
