// An API as the server sees it: a handler inside layers of middleware.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "kestro_client/api/request.hpp"

namespace kestro_client::api {

using toolkit::http::Response;

using Handler = std::function<Response(Request&)>;

// Passes the request on to `inner`, or answers in its place.
using Middleware = std::function<Response(Request&, const Handler& inner)>;

Response json_response(int status, const Json& body);

// For a body that is already JSON text.
Response json_response(int status, std::string body);

// {"error": {"code": status, "message": message}}
Response error_response(int status, std::string_view message);

class Router;

class Application : public toolkit::http_server::Application {
public:
    // The first middleware is the outermost. A request with a body passes them twice: first with
    // its head alone, where one of them or the route's role may refuse it before the body is read,
    // and then whole. Its body is held by the caller's user, and those of admins are privileged.
    Application(const std::vector<Middleware>& middlewares, Router routes);

    Response answer(toolkit::http_server::Request message) const override;
    toolkit::http_server::HeadDecision decide_on_head(
        const toolkit::http_server::Request& head) const override;
    Response refuse(int status, std::string_view reason) const override;

private:
    Handler handler_;
    Handler head_handler_;  // Whose innermost lets the head through.
};

}  // namespace kestro_client::api
