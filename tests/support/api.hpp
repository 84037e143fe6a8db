// The REST API as its callers see it: in the test's own process, or as the real program.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "kestro_client/api/application.hpp"
#include "support/database.hpp"
#include "support/fake_cloud.hpp"
#include "support/program.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"

namespace support {

struct ApiAnswer {
    int status;
    toolkit::Json body;  // Null if there is none.
    toolkit::http::Headers headers;

    // Throws if the body lacks it.
    toolkit::Json operator[](const std::string& name) const { return body.at(name); }

    friend std::ostream& operator<<(std::ostream& stream, const ApiAnswer& answer);
};

// For EXPECT_THAT(admin.get("/nodes/7"), Refuses(404, "the exact text, or a matcher of it")).
testing::Matcher<ApiAnswer> Refuses(int status,
                                    const testing::Matcher<std::string>& message = testing::_);

// The body is JSON text, compared without regard to the order of members; by default there is none.
testing::Matcher<ApiAnswer> Answers(int status, std::string_view body = "null");

// One caller. Paths are those below /v1, and a body is JSON text or a Json.
class ApiClient {
public:
    using Send = std::function<toolkit::http::Response(toolkit::http_server::Request)>;

    struct Body {
        Body() = default;
        Body(const char* text) : text(text) {}
        Body(std::string text) : text(std::move(text)) {}
        Body(const toolkit::Json& value) : text(toolkit::dump_json(value)) {}

        std::string text;
    };

    // An empty token is not sent.
    ApiClient(Send send, const toolkit::Secret& token);

    ApiAnswer call(std::string method, const std::string& path, Body body = {}) const;
    ApiAnswer get(const std::string& path) const { return call("GET", path); }
    ApiAnswer post(const std::string& path, Body body = {}) const {
        return call("POST", path, std::move(body));
    }
    ApiAnswer put(const std::string& path, Body body) const {
        return call("PUT", path, std::move(body));
    }
    ApiAnswer remove(const std::string& path) const { return call("DELETE", path); }

    toolkit::Secret token;
    toolkit::http::Headers headers;            // Sent with each call.
    std::string remote_address = "127.0.0.1";  // Where the calls come from, in the process.

private:
    Send send_;
};

// The application, called without a socket. It has tokens checked where CONF() now says.
class InProcessApi {
public:
    InProcessApi();

    ApiClient client(const toolkit::Secret& token) const;
    toolkit::http::Response answer(toolkit::http_server::Request request) const;

private:
    kestro_client::api::Application application_;
};

// The ground of a test of routes: a database, a cloud and two of its users.
class ApiTest : public DatabaseTest {
protected:
    FakeCloud cloud{settings};
    InProcessApi api;
    ApiClient admin = api.client(cloud.issue_token({}));
    ApiClient user = api.client(cloud.issue_token({.name = "demo", .roles = {"member"}}));
};

// kestro-dravik-api, listening on a port of its own by the time it is made.
class RunningApi : public RunningProgram {
public:
    // `program` may be an installed one.
    explicit RunningApi(toolkit::process::Command options = {},
                        std::string program = "kestro-dravik-api");

    int port() const { return port_; }
    std::string url() const;  // Ends in /v1.
    ApiClient client(const toolkit::Secret& token) const;

private:
    int port_;
};

}  // namespace support
