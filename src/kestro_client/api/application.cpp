#include "kestro_client/api/application.hpp"

#include "kestro_client/api/extensions.hpp"
#include "kestro_client/api/router.hpp"
#include "toolkit/json.hpp"

namespace kestro_client::api {
namespace {

constexpr Logger logger{"kestro_client.api.application"};

// Thrown where the head of a request has passed every middleware. Being no std::exception, it
// passes the handlers of errors too.
struct HeadPassed {};

Handler wrapped(const std::vector<Middleware>& middlewares, Handler innermost) {
    for (auto layer = middlewares.rbegin(); layer != middlewares.rend(); ++layer) {
        innermost = [middleware = *layer, inner = std::move(innermost)](Request& request) {
            return middleware(request, inner);
        };
    }
    return innermost;
}

}  // namespace

using toolkit::make_object;

Response json_response(int status, const Json& body) {
    return json_response(status, toolkit::dump_json(body));
}

Response json_response(int status, std::string body) {
    return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

Response error_response(int status, std::string_view message) {
    return json_response(
        status, make_object({{"error", make_object({{"code", status}, {"message", message}})}}));
}

Application::Application(const std::vector<Middleware>& middlewares, Router routes) {
    const auto shared = std::make_shared<const Router>(std::move(routes));
    handler_ = wrapped(middlewares, [shared](Request& request) { return (*shared)(request); });
    head_handler_ = wrapped(middlewares, [shared](Request& request) -> Response {
        if (auto answer = shared->decide_on_head(request)) {
            return std::move(*answer);
        }
        throw HeadPassed();
    });
}

Response Application::answer(toolkit::http_server::Request message) const {
    Request request(std::move(message));
    return handler_(request);
}

toolkit::http_server::HeadDecision Application::decide_on_head(
    const toolkit::http_server::Request& head) const {
    Request request(head);
    try {
        return head_handler_(request);
    } catch (const HeadPassed&) {
        return toolkit::http_server::BodyHolder{.name = request.token_info
                                                            ? "user " + request.token_info->user_id
                                                            : "address " + request.remote_address(),
                                                .is_privileged = request.has_admin_role()};
    }
}

Response Application::refuse(int status, std::string_view reason) const {
    Request unknown({});
    return RequestID(unknown, [&](Request&) {
        logger.info("Refused a request with {}: {}", status, reason);
        return error_response(status, reason);
    });
}

}  // namespace kestro_client::api
