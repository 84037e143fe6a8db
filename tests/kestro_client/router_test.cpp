#include "kestro_client/api/router.hpp"

#include "kestro_client/api/exceptions.hpp"
#include "kestro_client/api/extensions.hpp"
#include "kestro_client/api/schema_types.hpp"
#include "support/api.hpp"
#include "support/log_capture.hpp"

namespace kestro_client::api {
namespace {

using support::Answers;
using support::Refuses;
using testing::HasSubstr;

Json echo(const Request& request) {
    return request.arguments;
}

class Routing : public testing::Test {
protected:
    // The caller has one role, named like the token.
    static Response trust_everyone(Request& request, const Handler& inner) {
        const std::string role = request.headers().get(AUTH_TOKEN_HEADER).value();
        request.token_info =
            std::make_shared<TokenInfo>(TokenInfo{.user_id = role, .roles = {role}});
        return inner(request);
    }

    support::ApiClient caller(const char* role) const {
        const Application application({UnknownErrorHandler, APIErrorHandler, trust_everyone}, api);
        return {[application](auto request) { return application.answer(request); }, role};
    }

    Router api{"/v1"};
};

TEST_F(Routing, FindsTheMostSpecificRouteForTheDecodedPath) {
    api.get("/things/<name>").to(echo);
    api.get("/things/<int:id>").to(echo);
    api.get("/things/count").to(echo);
    api.get("/things/").status(201).to(echo);
    api.remove("/things/<name>").status(204).to([](const Request&) {});
    const auto client = caller("member");

    EXPECT_THAT(client.get("/things/count?a=b"), Answers(200, "{}"));
    EXPECT_THAT(client.get("/things/07"), Answers(200, R"({"id": "07"})"));
    EXPECT_THAT(client.get("/things/a%2Fb+%C3%A9"), Answers(200, R"({"name": "a/b+é"})"));
    for (const std::string& no_id : std::vector<std::string>{"-1", "1abc", std::string(40, '9')}) {
        EXPECT_EQ(client.get("/things/" + no_id)["name"], no_id);
    }
    EXPECT_THAT(client.get("/things"), Answers(201, "{}"));
    EXPECT_THAT(client.call("HEAD", "/things/"), Answers(201, "{}"));
    EXPECT_THAT(client.remove("/things/count"), Answers(204));

    for (const char* path : {"", "/things//", "/things/..", "/things/%2e", "/things/1/"}) {
        EXPECT_THAT(client.get(path), Refuses(404)) << path;
    }
    for (const char* path : {"/things/%", "/things/%ff", "/things/a%00"}) {
        EXPECT_THAT(client.get(path), Refuses(400)) << path;
    }
    EXPECT_THAT(client.post("/things/1"), Refuses(405));
    EXPECT_EQ(client.post("/things/1").headers.get("Allow"), "DELETE, GET");
}

TEST_F(Routing, TheGuardsOfTheHeadRunInTheOrderWrittenBeforeThoseOfTheBody) {
    bool is_on = true;
    const Json schema = wrapped("on", boolean_type());
    const auto flag = [](const Request& request) -> Json {
        return bool_from_string(request.json().at("on"));
    };
    api.post("/role-first").feature({"ENABLE_IT", is_on}).admin().body(schema).to(flag);
    api.post("/body-first").body(schema).admin().to(flag);
    const auto admin = caller("Admin"), user = caller("administrator");

    EXPECT_THAT(user.post("/role-first", "{"), Refuses(403));
    EXPECT_THAT(user.post("/body-first", "{"), Refuses(403));
    EXPECT_THAT(admin.post("/body-first", "{"), Refuses(400, HasSubstr("not valid JSON")));
    EXPECT_THAT(user.post("/body-first", R"({"on": true})"), Refuses(403));
    EXPECT_THAT(admin.post("/role-first"), Refuses(400, HasSubstr("must be an object")));
    EXPECT_THAT(admin.post("/role-first", R"({"on": "maybe"})"),
                Refuses(400, "Invalid request body: 'on' must be a valid flag."));
    EXPECT_THAT(admin.post("/role-first", R"({"on": true})"), Answers(200, "true"));
    EXPECT_THAT(admin.post("/role-first", R"({"on": "Yes"})"), Answers(200, "true"));
    EXPECT_THAT(admin.post("/role-first", R"({"on": "off"})"), Answers(200, "false"));

    is_on = false;
    EXPECT_THAT(user.post("/role-first"),
                Refuses(400, "This feature is switched off (ENABLE_IT)."));
}

TEST_F(Routing, RefusesTheRoleOnTheHeadAndNamesTheHolderOfTheBody) {
    using toolkit::http_server::BodyHolder;
    api.post("/things/<int:id>").admin().to(echo);
    api.post("/things/<name>").to(echo);
    const Application application({UnknownErrorHandler, APIErrorHandler, trust_everyone}, api);
    const auto head = [&](const std::string& path, const std::string& role) {
        return application.decide_on_head(
            {.method = "POST", .target = "/v1" + path, .headers = {{AUTH_TOKEN_HEADER, role}}});
    };
    const auto holder = [](const auto& decision) {
        const auto& held = std::get<BodyHolder>(decision);
        return format("{} {}", held.name, held.is_privileged);
    };

    EXPECT_EQ(std::get<Response>(head("/things/1", "member")).status, 403);
    EXPECT_EQ(holder(head("/things/a", "member")), "user member False");
    EXPECT_EQ(holder(head("/things/1", "admin")), "user admin True");
    EXPECT_EQ(std::get<Response>(head("/nowhere", "admin")).status, 404);
}

TEST_F(Routing, OnlyAnApiErrorShowsItsText) {
    const support::LogCapture log;
    api.get("/taken").to([](const Request&) { throw HTTPConflict("It is taken."); });
    api.get("/broken").to([](const Request&) { throw std::runtime_error("inner detail"); });

    EXPECT_THAT(caller("member").get("/taken"),
                Answers(409, R"({"error": {"code": 409, "message": "It is taken."}})"));
    EXPECT_THAT(caller("member").get("/broken"), Refuses(500, Not(HasSubstr("detail"))));
    EXPECT_THAT(log.errors(), ElementsAre(HasSubstr("inner detail")));
}

}  // namespace
}  // namespace kestro_client::api
