// The operations that have routes are tested through those.
#include "kestro_dravik/vessik/vessik_client.hpp"

#include "support/fake_http_server.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::vessik {
namespace {

struct Vessik : testing::Test {
    support::TestSettings settings;
    support::FakeHttpServer service{
        [](const auto&) { return toolkit::http::Response{.body = "[7]"}; }};
    VessikClient client{"127.0.0.1", service.port()};
};

TEST_F(Vessik, AHostGetsThePermittedOptionsAndItsUpdateNoBody) {
    const Json options = {{"colour", "red"}, {"cpu_mode", nullptr}, {"ssh", true}};

    EXPECT_EQ(client.update_host("node-1", options).dump(), "[7]");
    client.update_system("node-1");

    std::vector<std::string> seen;
    for (const auto& request : service.requests()) {
        seen.push_back(format("{} {} {}", request.method, request.target, request.body));
    }
    EXPECT_THAT(seen, testing::ElementsAre(R"(PATCH /v1/hosts/node-1 {"cpu_mode":null,"ssh":true})",
                                           "POST /v1/hosts/node-1/actions/update-system "));
}

TEST_F(Vessik, AnIdentifierThatWouldAddressSomethingElseIsNotSent) {
    for (const char* id : {"", ".", ".."}) {
        EXPECT_THROW(client.delete_network(id), VessikNotFound) << id;
    }
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace kestro_dravik::vessik
