#include "kestro_client/api/request.hpp"

#include <algorithm>

#include "kestro_client/api/exceptions.hpp"
#include "toolkit/json.hpp"

namespace kestro_client::api {
namespace {

std::string decoded(std::string_view part) {
    auto value = toolkit::url::decode(part);
    if (!value || !text::is_utf8(*value) || value->find('\0') != value->npos) {
        throw HTTPBadRequest("The URL is malformed.");
    }
    return std::move(*value);
}

// What stands before the first `separator`, and what after it.
std::pair<std::string_view, std::string_view> cut(std::string_view whole, char separator) {
    const std::size_t at = std::min(whole.find(separator), whole.size());
    return {whole.substr(0, at), whole.substr(std::min(at + 1, whole.size()))};
}

}  // namespace

std::string_view Request::path() const {
    return cut(message_.target, '?').first;
}

std::vector<std::string> Request::path_segments() const {
    std::vector<std::string> segments = text::split(path(), '/');
    std::ranges::transform(segments, segments.begin(), decoded);
    return segments;
}

toolkit::url::Query Request::query() const {
    toolkit::url::Query query;
    const std::string written = text::replace_all(cut(message_.target, '?').second, "+", " ");
    for (const std::string& entry : text::split(written, '&')) {
        const auto [name, value] = cut(entry, '=');
        if (!name.empty()) {
            query.emplace_back(decoded(name), decoded(value));
        }
    }
    return query;
}

std::int64_t Request::integer(const std::string& name) const {
    return text::parse_integer(argument(name)).value();
}

const Json& Request::json() const {
    if (!json_) {
        auto body = toolkit::parse_json(message_.body.empty() ? "null" : message_.body);
        if (!body) {
            throw HTTPBadRequest("The request body is not valid JSON, or is nested too deeply.");
        }
        json_ = std::make_shared<const Json>(std::move(*body));
    }
    return *json_;
}

bool Request::has_admin_role() const {
    return token_info && std::ranges::any_of(token_info->roles, [](const std::string& role) {
               return text::to_lower(role) == "admin";
           });
}

const TokenInfo& Request::token() const {
    return token_info ? *token_info : throw std::logic_error("The request is not authenticated.");
}

const std::string& Request::global_request_id() const {
    return callers_request_id ? *callers_request_id : request_id;
}

Session caller_session(const Settings& settings, const Request& request) {
    return Session::for_caller(settings, request.token(), request.global_request_id());
}

}  // namespace kestro_client::api
