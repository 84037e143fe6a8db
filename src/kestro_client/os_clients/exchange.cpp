#include "kestro_client/os_clients/exchange.hpp"

#include "toolkit/http_client.hpp"
#include "toolkit/json.hpp"

namespace kestro_client {
namespace {

namespace http = toolkit::http;
namespace http_client = toolkit::http_client;

// Longer than the minute for which a service itself waits for a dead host.
constexpr Seconds timeout{90};

std::string url_of(const Exchange& exchange) {
    std::string base = exchange.endpoint.substr(0, exchange.endpoint.find_last_not_of('/') + 1);
    if (!base.ends_with(exchange.kind.path)) {
        base += exchange.kind.path;
    }
    return base + exchange.target;
}

http::Response send(const Exchange& exchange) {
    http_client::Request request{.method = exchange.method,
                                 .url = url_of(exchange),
                                 .headers = exchange.headers,
                                 .timeout = timeout,
                                 .ca_file = exchange.ca_file};
    request.headers.set("Accept", "application/json");
    if (!exchange.kind.microversion.empty()) {
        request.headers.set("OpenStack-API-Version", std::string(exchange.kind.microversion));
    }
    if (exchange.body != nullptr) {
        request.headers.set("Content-Type", "application/json");
        request.body = toolkit::dump_json(*exchange.body);
    } else if (exchange.data) {
        request.headers.set("Content-Type", "application/octet-stream");
        request.streamed_body = exchange.data;
    }
    try {
        return http_client::send(request);
    } catch (const http_client::ConnectionError& error) {
        exchange.kind.fail(format("No answer from {}: {}", exchange.endpoint, error),
                           ClientException::no_answer);
    }
}

// The services wrap their message under a name that depends on the service and on the status.
std::string reason_of(const ServiceKind& kind, const http::Response& answer) {
    for (const Json& wrapper : toolkit::parse_json(answer.body).value_or(Json())) {
        if (auto message = toolkit::text_member(wrapper, "message")) {
            return kind.quotes_status ? format("{} (HTTP {})", *message, answer.status) : *message;
        }
    }
    return format("The request failed (HTTP {})", answer.status);
}

}  // namespace

http::Response perform(const Exchange& exchange) {
    http::Response answer = send(exchange);
    if (!answer.is_success()) {
        exchange.kind.fail(reason_of(exchange.kind, answer), answer.status);
    }
    return answer;
}

void read_answer(const ServiceKind& kind, const http::Response& answer, const Reader& read) {
    try {
        read(toolkit::parse_json(answer.body).value_or(Json()));
    } catch (const Json::exception& error) {
        kind.fail(format("Unreadable answer of the {} service: {}", kind.type, error),
                  answer.status);
    }
}

}  // namespace kestro_client
