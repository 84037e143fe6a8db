#include "kestro_client/api/application.hpp"

#include "kestro_client/api/extensions.hpp"
#include "toolkit/json.hpp"

namespace kestro_client::api {
namespace {

constexpr Logger logger{"kestro_client.api.application"};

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

Application::Application(const std::vector<Middleware>& middlewares, Handler innermost)
    : handler_(std::move(innermost)) {
    for (auto layer = middlewares.rbegin(); layer != middlewares.rend(); ++layer) {
        handler_ = [middleware = *layer, inner = std::move(handler_)](Request& request) {
            return middleware(request, inner);
        };
    }
}

Response Application::answer(toolkit::http_server::Request message) const {
    Request request(std::move(message));
    return handler_(request);
}

Response Application::refuse(int status, std::string_view reason) const {
    Request unknown({});
    return RequestID(unknown, [&](Request&) {
        logger.info("Refused a request with {}: {}", status, reason);
        return error_response(status, reason);
    });
}

}  // namespace kestro_client::api
