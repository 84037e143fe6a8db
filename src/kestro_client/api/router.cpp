#include "kestro_client/api/router.hpp"

#include <algorithm>
#include <set>

#include "kestro_client/api/exceptions.hpp"
#include "kestro_client/api/schema_types.hpp"
#include "toolkit/json.hpp"
#include "toolkit/json_writer.hpp"

namespace kestro_client::api {
namespace {

Response method_not_allowed(const std::set<std::string>& allowed) {
    Response response = error_response(405, "The method is not allowed for this URL.");
    response.headers.add("Allow", text::join({allowed.begin(), allowed.end()}, ", "));
    return response;
}

}  // namespace

Route::Segment::Segment(std::string_view written) : kind(Kind::literal), name(written) {
    if (written.starts_with('<')) {
        kind = written.starts_with("<int:") ? Kind::integer : Kind::text;
        written.remove_suffix(1);
        name = written.substr(written.find_last_of("<:") + 1);
    }
}

bool Route::Segment::admits(const std::string& value) const {
    switch (kind) {
    case Kind::literal:
        return value == name;
    case Kind::integer:
        return !value.starts_with('-') && text::parse_integer(value);
    case Kind::text:
        break;
    }
    return !value.empty() && value != "." && value != "..";
}

Route::Route(std::string method, std::string rule)
    : method_(std::move(method)), rule_(std::move(rule)) {
    for (const std::string& written : text::split(rule_, '/')) {
        segments_.emplace_back(written);
    }
}

Route& Route::feature(const Feature& feature) {
    head_guards_.emplace_back([feature](const Request&) {
        if (!feature.is_on) {
            throw HTTPBadRequest(format("This feature is switched off ({}).", feature.setting));
        }
    });
    return *this;
}

Route& Route::admin() {
    is_for_admins_ = true;
    head_guards_.emplace_back([](const Request& request) {
        if (!request.has_admin_role()) {
            throw HTTPForbidden("The request needs the admin role.");
        }
    });
    return *this;
}

Route& Route::body(const Json& schema) {
    guards_.emplace_back(
        [schema = toolkit::json_schema::Schema(schema, body_formats())](const Request& request) {
            if (const auto violation = schema.first_violation(request.json())) {
                throw HTTPBadRequest(format("Invalid request body: {}.", *violation));
            }
        });
    return *this;
}

Route& Route::status(int status) {
    status_ = status;
    return *this;
}

void Route::to(Json (*handler)(const Request&)) {
    handler_ = [handler, status = status_](const Request& request) {
        return json_response(status, handler(request));
    };
}

void Route::to(void (*handler)(const Request&, toolkit::JsonWriter& body)) {
    handler_ = [handler, status = status_](const Request& request) {
        toolkit::JsonTextWriter body;
        handler(request, body);
        return json_response(status, std::move(body).take());
    };
}

void Route::to(void (*handler)(const Request&)) {
    handler_ = [handler, status = status_](const Request& request) {
        handler(request);
        return Response{status};
    };
}

bool Route::matches(const std::vector<std::string>& path) const {
    const bool omits_last_slash = rule_.ends_with('/') && path.size() + 1 == segments_.size();
    return (path.size() == segments_.size() || omits_last_slash) &&
           std::equal(path.begin(), path.end(), segments_.begin(),
                      [](const auto& value, const auto& segment) { return segment.admits(value); });
}

bool Route::is_more_specific_than(const Route& other) const {
    return std::ranges::lexicographical_compare(segments_, other.segments_, {}, &Segment::kind,
                                                &Segment::kind);
}

void Route::check_head(const Request& request) const {
    for (const auto& guard : head_guards_) {
        guard(request);
    }
}

Response Route::run(Request& request, const std::vector<std::string>& path) const {
    check_head(request);
    for (std::size_t at = 0; at < path.size(); ++at) {
        if (segments_[at].kind != Segment::Kind::literal) {
            request.arguments[segments_[at].name] = path[at];
        }
    }
    for (const auto& guard : guards_) {
        guard(request);
    }
    return handler_(request);
}

Route& Router::add(std::string method, std::string_view rule) {
    return routes_.emplace_back(std::move(method), format("{}{}", prefix_, rule));
}

std::vector<std::string> Router::urls() const {
    std::vector<std::string> urls;
    urls.reserve(routes_.size());
    for (const Route& route : routes_) {
        urls.push_back(
            format("{} {}{}", route.rule_, route.method_, route.is_for_admins_ ? " admin" : ""));
    }
    return urls;
}

const Route* Router::route_for(const Request& request, const std::vector<std::string>& path,
                               std::set<std::string>& allowed) const {
    const std::string method = request.method() == "HEAD" ? "GET" : request.method();
    const Route* best = nullptr;
    for (const Route& route : routes_) {
        if (route.matches(path)) {
            allowed.insert(route.method_);
            if (route.method_ == method && (!best || route.is_more_specific_than(*best))) {
                best = &route;
            }
        }
    }
    return best;
}

Response Router::no_route(const std::set<std::string>& allowed) {
    return allowed.empty() ? error_response(404, "The URL was not found.")
                           : method_not_allowed(allowed);
}

std::optional<Response> Router::decide_on_head(const Request& request) const {
    std::set<std::string> allowed;
    const Route* route = route_for(request, request.path_segments(), allowed);
    if (!route) {
        return no_route(allowed);
    }
    route->check_head(request);
    return std::nullopt;
}

Response Router::operator()(Request& request) const {
    const std::vector<std::string> path = request.path_segments();
    std::set<std::string> allowed;
    const Route* route = route_for(request, path, allowed);
    return route ? route->run(request, path) : no_route(allowed);
}

}  // namespace kestro_client::api
