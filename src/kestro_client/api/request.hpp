// One call of an API, and all that is known about it. What the caller has got wrong is an
// HTTPBadRequest.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestro_client/os_clients/session.hpp"
#include "toolkit/http_server.hpp"
#include "toolkit/url.hpp"

namespace kestro_client::api {

class Request {
public:
    using Arguments = std::map<std::string, std::string>;

    explicit Request(toolkit::http_server::Request message) : message_(std::move(message)) {}

    const std::string& method() const { return message_.method; }
    const toolkit::http::Headers& headers() const { return message_.headers; }
    const std::string& remote_address() const { return message_.remote_address; }

    // As it was sent, without the query.
    std::string_view path() const;

    // The rest are decoded, and so UTF-8 without a NUL.
    std::vector<std::string> path_segments() const;
    toolkit::url::Query query() const;

    // What stands in the path for <name>, or for <int:name>, of the route's rule.
    const std::string& argument(const std::string& name) const { return arguments.at(name); }
    std::int64_t integer(const std::string& name) const;

    // The body; null if there is none.
    const Json& json() const;

    // The caller's token. Behind `auth_token` there always is one.
    const TokenInfo& token() const;

    // False without a token.
    bool has_admin_role() const;

    // The id by which other services and tasks know this request: the caller's own, else ours.
    const std::string& global_request_id() const;

    // Filled in on the way to the handler.
    std::string request_id;
    std::optional<std::string> callers_request_id;
    std::shared_ptr<const TokenInfo> token_info;
    Arguments arguments;

private:
    toolkit::http_server::Request message_;
    mutable std::shared_ptr<const Json> json_;
};

// For any client that is to act as the caller: NovaClient(caller_session(CONF(), request)).
Session caller_session(const Settings& settings, const Request& request);

}  // namespace kestro_client::api
