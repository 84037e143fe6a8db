#include "kestro_dravik/api/dravik_api/app.hpp"

#include "kestro_client/api/auth_token.hpp"
#include "kestro_client/api/extensions.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/sql/errors.hpp"

namespace kestro_dravik::api {
namespace {

using namespace kestro_client::api;

constexpr Logger logger{"kestro_dravik.api.dravik_api.app"};
constexpr const char* API_SERVICE_NAME = "dravik";

// A database that is away is no fault of the client's, nor of this service's.
Response DatabaseErrorHandler(Request& request, const Handler& inner) {
    try {
        return inner(request);
    } catch (const toolkit::sql::OperationalError& error) {
        logger.error("{}", _(DB_CONNECT_MSG, error));
        return error_response(503, _(DB_CONNECT_MSG, error));
    }
}

std::vector<Middleware> middlewares() {
    std::vector<Middleware> layers{RequestID, RequestLog};
    if (CONF().DRAVIK_API_AUDIT_ENABLED) {
        layers.push_back(Audit(API_SERVICE_NAME));
    }
    layers.insert(layers.end(),
                  {UnknownErrorHandler, DatabaseErrorHandler, APIErrorHandler, auth_token(CONF())});
    return layers;
}

}  // namespace

Application create_app() {
    Router routes = api_v1();
    if (logger.is_enabled(toolkit::logging::Level::debug)) {
        logger.debug("Registered URLs:\n\t{}", text::join(routes.urls(), "\n\t"));
    }
    return {middlewares(), std::move(routes)};
}

}  // namespace kestro_dravik::api
