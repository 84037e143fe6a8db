#include "support/api.hpp"

namespace {

using support::Answers;
using support::Refuses;
using toolkit::format;

struct Route {
    const char* method;
    const char* path;
    const char* body;
    const char* sent;  // To the service.
    int status;
    const char* answer;  // For the service's [7].
    int hands_on;        // The one status of the service that is not turned into 400.
};

#define ID "0b1f6c1e-5d2a-4c57-9a43-7e1d2f3a4b5c"
#define ODD "a%20%27%22%3B%24%28b%29%2F..%3F%23"

// clang-format off
constexpr Route routes[] = {
    {"GET", "/sdn-networks/", "", "GET /v1/networks ", 200, R"({"networks": [7]})"},
    {"GET", "/sdn-networks/" ODD, "", "GET /v1/networks/" ODD " ", 200, R"({"network": [7]})", 404},
    {"POST", "/sdn-networks/", R"({"network": {"router_id": ")" ID R"("}})",
     R"(POST /v1/networks {"router":")" ID R"("})", 201, R"({"network": [7]})", 409},
    {"DELETE", "/sdn-networks/" ODD, "", "DELETE /v1/networks/" ODD " ", 204, "null", 404},
    {"GET", "/sdn-routes/", "", "GET /v1/routes ", 200, R"({"routes": [7]})"},
    {"POST", "/sdn-routes/", R"({"route": {"network_id": ")" ID R"(", "route": "fd00::/64"}})",
     R"(POST /v1/routes {"network":")" ID R"(","route":"fd00::/64"})", 201, R"({"route": [7]})", 409},
    {"DELETE", "/sdn-routes/" ODD, "", "DELETE /v1/routes/" ODD " ", 204, "null", 404},
    {"GET", "/sdn-nodes/", "", "GET /v1/nodes ", 200, R"({"nodes": [7]})"},
    {"GET", "/sdn-nodes/fd00::5", "", "GET /v1/nodes/fd00::5 ", 200, R"({"node": [7]})"},
    {"POST", "/sdn-nodes/", R"({"node": {"network_id": ")" ID R"(", "address": "10.0.0.5"}})",
     R"(PUT /v1/nodes/10.0.0.5 {"network":")" ID R"("})", 201, R"({"node": [7]})", 409},
    {"DELETE", "/sdn-nodes/" ODD, "", "DELETE /v1/nodes/" ODD " ", 204, "null", 404},
};
// clang-format on

struct SdnRoutes : support::ApiTest {
    SdnRoutes() {
        settings.ENABLE_NETWORK_ISOLATION = true;
        settings.NETWORK_ISOLATION_API_HOST = "127.0.0.1";
    }

    support::ApiAnswer call(const Route& route) const {
        return admin.call(route.method, route.path, route.body);
    }

    support::ApiAnswer call(const Route& route, int status, const std::string& body) {
        const support::FakeHttpServer service([&](const auto&) {
            return toolkit::http::Response{status, {}, body};
        });
        settings.NETWORK_ISOLATION_API_PORT = service.port();
        support::ApiAnswer answer = call(route);
        std::string seen;
        for (const auto& request : service.requests()) {
            seen += format("{} {} {}", request.method, request.target, request.body);
        }
        EXPECT_EQ(seen, route.sent);
        return answer;
    }
};

TEST_F(SdnRoutes, EachIsOneRequestWhoseAnswerDecidesOurs) {
    for (const Route& route : routes) {
        SCOPED_TRACE(route.sent);
        const auto success = Answers(route.status, route.answer);

        EXPECT_THAT(call(route, 200, "[7]"), success);
        EXPECT_THAT(call(route, 200, "<p>"),
                    route.status == 204 ? success : Refuses(400, "Invalid response: <p>."));
        for (const int status : {302, 404, 409, 500}) {
            EXPECT_THAT(call(route, status, "why"),
                        Refuses(status == route.hands_on ? status : 400, "why"));
        }
    }
}

TEST_F(SdnRoutes, AServiceThatIsSilentOrNotSetIsABadRequest) {
    const auto silent = support::TcpPeer::silent();
    settings.NETWORK_ISOLATION_API_TIMEOUT = toolkit::clock::Seconds(0.05);
    for (const int port : {silent.port(), support::unused_port()}) {
        settings.NETWORK_ISOLATION_API_PORT = port;
        EXPECT_THAT(call(routes[0]),
                    Refuses(400, "Unable to connect to the network isolation service."));
    }
    settings.NETWORK_ISOLATION_API_HOST = "";
    EXPECT_THAT(call(routes[0]), Refuses(400, "Network isolation service host is not set."));
}

TEST_F(SdnRoutes, TheFeatureComesFirstAndThenTheRole) {
    for (const Route& route : routes) {
        SCOPED_TRACE(route.sent);
        settings.ENABLE_NETWORK_ISOLATION = true;
        EXPECT_THAT(user.call(route.method, route.path), Refuses(403));
        settings.ENABLE_NETWORK_ISOLATION = false;
        EXPECT_THAT(user.call(route.method, route.path),
                    Refuses(400, testing::HasSubstr("ENABLE_NETWORK_ISOLATION")));
    }
}

}  // namespace
