// The table of an API's routes. Each says in one place what it is and who may call it:
//
//     api.post("/nodes/<id>/actions/rename").admin().body(schemas::rename()).status(204).to(rename);
//
// The guards of the head, the feature and the role, run first and in the order written, from the
// method and path alone, so that a caller whom they refuse is refused before the body is read;
// those of the body follow. <name> stands for any one segment and <int:name> for decimal digits; a
// literal segment wins over either. A rule's last slash may be left out by the caller.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kestro_client/api/application.hpp"
#include "toolkit/json_fwd.hpp"

namespace kestro_client::api {

// A setting that switches routes on.
struct Feature {
    std::string_view setting;
    const bool& is_on;
};

class Route {
public:
    Route(std::string method, std::string rule);

    // Answers 400 while the feature is off.
    Route& feature(const Feature& feature);

    // Answers 403 to a caller without the admin role.
    Route& admin();

    // Answers 400 unless the body satisfies the JSON Schema.
    Route& body(const Json& schema);

    // Of a success; by default 200.
    Route& status(int status);

    // The handler's result is the body of the answer.
    void to(Json (*handler)(const Request&));
    void to(void (*handler)(const Request&));

    // The handler writes the body, which then needs no tree.
    void to(void (*handler)(const Request&, toolkit::JsonWriter& body));

private:
    friend class Router;

    struct Segment {
        enum class Kind { literal, integer, text };  // From the most specific to the least.

        explicit Segment(std::string_view written);
        bool admits(const std::string& value) const;

        Kind kind;
        std::string name;
    };

    // Throws what the guards of the head throw.
    void check_head(const Request& request) const;

    bool matches(const std::vector<std::string>& path) const;
    bool is_more_specific_than(const Route& other) const;
    Response run(Request& request, const std::vector<std::string>& path) const;

    std::string method_;
    std::string rule_;
    std::vector<Segment> segments_;
    std::vector<std::function<void(const Request&)>> head_guards_;
    std::vector<std::function<void(const Request&)>> guards_;
    std::function<Response(const Request&)> handler_;
    int status_ = 200;
    bool is_for_admins_ = false;
};

class Router {
public:
    explicit Router(std::string prefix) : prefix_(std::move(prefix)) {}

    Route& get(std::string_view rule) { return add("GET", rule); }
    Route& post(std::string_view rule) { return add("POST", rule); }
    Route& put(std::string_view rule) { return add("PUT", rule); }
    Route& remove(std::string_view rule) { return add("DELETE", rule); }

    // Like "/v1/info GET" or "/v1/nodes/<id> GET admin", in the order in which they were added.
    std::vector<std::string> urls() const;

    // Answers 404 or 405 if no route is the request's. The route's errors pass.
    Response operator()(Request& request) const;

    // What can be decided before the body is read: 404 or 405 as above, or what the guards of the
    // head throw, such as HTTPForbidden for a caller without the route's role.
    std::optional<Response> decide_on_head(const Request& request) const;

private:
    static Response no_route(const std::set<std::string>& allowed);

    // Null if no route is the request's; `allowed` gets the methods of those of its path.
    const Route* route_for(const Request& request, const std::vector<std::string>& path,
                           std::set<std::string>& allowed) const;

    Route& add(std::string method, std::string_view rule);

    std::string prefix_;
    std::deque<Route> routes_;
};

}  // namespace kestro_client::api
