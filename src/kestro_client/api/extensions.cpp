#include "kestro_client/api/extensions.hpp"

#include "kestro_client/api/exceptions.hpp"
#include "kestro_client/helpers/request_id.hpp"

namespace kestro_client::api {
namespace {

constexpr Logger logger{"kestro_client.api.extensions"};
constexpr Logger audit_logger{"kestro_client.api.audit"};
constexpr const char* request_id_header = "X-OpenStack-Request-ID";

std::string summary(const Request& request, const Response& response) {
    return format("{} {} {} {} user={}", request.remote_address(), request.method(), request.path(),
                  response.status,
                  request.token_info ? text::quote(request.token().user_name) : "None");
}

}  // namespace

Response RequestID(Request& request, const Handler& inner) {
    request.request_id = generate_request_id();
    if (auto id = request.headers().get(request_id_header); id && is_request_id(*id)) {
        request.callers_request_id = std::move(id);
    }
    const toolkit::logging::RequestScope scope(request.request_id);
    Response response = inner(request);
    response.headers.set(request_id_header, request.request_id);
    return response;
}

Response RequestLog(Request& request, const Handler& inner) {
    const Seconds start = clock::uptime();
    Response response = inner(request);
    logger.info("{} time={:.4f}", summary(request, response), (clock::uptime() - start).count());
    return response;
}

Middleware Audit(std::string service_name) {
    return [service_name = std::move(service_name)](Request& request, const Handler& inner) {
        Response response = inner(request);
        const auto& token = request.token_info;
        audit_logger.info("{}: {} user_id={} project_id={}", service_name,
                          summary(request, response), token ? token->user_id : "None",
                          token ? token->project_id : std::nullopt);
        return response;
    };
}

Response APIErrorHandler(Request& request, const Handler& inner) {
    try {
        return inner(request);
    } catch (const APIError& error) {
        return error_response(error.status(), error.what());
    }
}

Response UnknownErrorHandler(Request& request, const Handler& inner) {
    try {
        return inner(request);
    } catch (const std::exception& error) {
        logger.exception(error, "Unexpected error in {} {}: {}", request.method(), request.path(),
                         error);
        return error_response(500, "The service met an unexpected error.");
    }
}

}  // namespace kestro_client::api
