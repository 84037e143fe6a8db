#include <future>

#include "kestro_client/api/extensions.hpp"
#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/core/helpers.hpp"
#include "support/api.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "toolkit/pattern.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_dravik::api {
namespace {

using namespace std::literals;
using support::Refuses;
using testing::ElementsAre;
using testing::HasSubstr;

class App : public support::ApiTest {
protected:
    std::size_t validations() const { return cloud.calls("GET /identity/v3/auth/tokens").size(); }
};

TEST_F(App, EveryPathNeedsAValidToken) {
    EXPECT_EQ(user.get("/info")["info"]["version"], get_version());
    for (const Secret& token :
         std::vector<Secret>{"", "unknown", "\xff", std::string(20'000, 'a')}) {
        for (const char* path : {"/info", "/nowhere"}) {
            const auto answer = api.client(token).get(path);
            EXPECT_THAT(answer, Refuses(401));
            EXPECT_THAT(answer.headers.get("X-OpenStack-Request-ID"), Optional(HasSubstr("req-")));
        }
    }
    EXPECT_EQ(validations(), 2);  // A refused token is remembered too.
}

// Holds for the routes that are added later too.
TEST_F(App, APlainUserMayOnlyReadAFewCollections) {
    const toolkit::Pattern open(
        "/v1/(info|node-classes/|availability-storages/|volume|sds-blocks/count).* GET");

    for (const std::string& url : api_v1().urls()) {
        EXPECT_NE(url.ends_with(" admin"), open.matches_whole(url)) << url;
    }
}

TEST_F(App, AValidTokenIsRememberedForAWhileAndNeverPastItsExpiry) {
    support::FakeClock time;
    cloud.change([](auto& world) { world.token_life = 20s; });
    const auto brief = api.client(cloud.issue_token({}));
    cloud.change([](auto& world) { world.token_life = 1h; });
    EXPECT_EQ(brief.get("/info").status, 200);
    EXPECT_EQ(user.get("/info").status, 200);

    time.advance(21s);
    EXPECT_THAT(brief.get("/info"), Refuses(401));

    cloud.fail("/identity");
    EXPECT_EQ(user.get("/info").status, 200);
    time.advance(40s);
    EXPECT_THAT(user.get("/info"), Refuses(503));

    cloud.stop_failing();
    EXPECT_EQ(user.get("/info").status, 200);
}

TEST_F(App, AValidTokenIsRememberedForItsOwnLifeWhicheverClockTheIdentityServiceKeeps) {
    support::FakeClock time;
    for (const Seconds ahead : {-1h, 1h}) {
        SCOPED_TRACE(ahead.count());
        cloud.change(
            [&](auto& world) { world.token_life = 20s, world.identity_clock_ahead = ahead; });
        const auto brief = api.client(cloud.issue_token({}));
        const std::size_t before = validations();

        EXPECT_EQ(brief.get("/info").status, 200);
        time.advance(19s);
        EXPECT_EQ(brief.get("/info").status, 200);
        EXPECT_EQ(validations(), before + 1);
        time.advance(2s);
        EXPECT_THAT(brief.get("/info"), Refuses(401));
    }
}

TEST_F(App, ARefusedTokenIsAskedAboutOnceAtATimeAndAgainAfterAWhile) {
    support::FakeClock time;
    const auto stranger = api.client("unknown");
    std::atomic<int> started{0};
    cloud.before("GET /identity/v3/auth/tokens", [&] {
        EXPECT_TRUE(support::eventually([&] { return started == 10; }));
        std::this_thread::sleep_for(10ms);  // For all of them to have asked.
    });
    {
        std::vector<std::jthread> callers;
        while (callers.size() < 10) {
            callers.emplace_back([&] {
                ++started;
                EXPECT_THAT(stranger.get("/info"), Refuses(401));
            });
        }
    }
    EXPECT_EQ(validations(), 1);

    time.advance(59s);
    EXPECT_THAT(stranger.get("/info"), Refuses(401));
    EXPECT_EQ(validations(), 1);
    time.advance(2s);
    EXPECT_THAT(stranger.get("/info"), Refuses(401));
    EXPECT_EQ(validations(), 2);
}

// From addresses that each bring no more new tokens than they may.
TEST_F(App, TheCacheGivesUpItsOldestValidTokenWhenItIsFullAndNoneForARefusedOne) {
    int calls = 0;
    const auto status_for = [&](const Secret& token) {
        support::ApiClient client = api.client(token);
        client.remote_address = format("127.1.{}.{}", calls / 10 / 200, calls / 10 % 200 + 1);
        ++calls;
        return client.get("/info").status;
    };
    user.get("/info");
    for (int count = 0; count < 2000; ++count) {
        EXPECT_EQ(status_for(format("unknown-{}", count)), 401);
    }
    EXPECT_EQ(user.get("/info").status, 200);
    EXPECT_EQ(validations(), 2001);

    for (int count = 0; count < 1000; ++count) {
        EXPECT_EQ(status_for(cloud.issue_token({})), 200);
    }
    EXPECT_EQ(user.get("/info").status, 200);
    EXPECT_EQ(validations(), 3002);
}

// Threads that bring new tokens without end, from the address of an administrator.
TEST_F(App, AFloodOfRefusedTokensWaitsItsTurnAFewAtATimeAndShutsNoValidCallerOut) {
    std::atomic<int> asking{0};
    std::atomic<int> most{0};
    cloud.before("GET /identity/v3/auth/tokens", [&] {
        const int now = ++asking;
        for (int seen = most; seen < now && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(5ms);
        --asking;
    });
    const support::LogCapture log;
    std::atomic<bool> flooding{true};
    std::atomic<int> refused{0};
    std::atomic<int> otherwise{0};
    {
        std::vector<std::jthread> flood;
        while (flood.size() < 16) {
            flood.emplace_back([&] {
                while (flooding) {
                    const int status = api.client(toolkit::uuid::generate()).get("/info").status;
                    ++(status == 401 ? refused : otherwise);
                }
            });
        }
        ASSERT_TRUE(support::eventually([&] { return refused >= 100; }));
        EXPECT_EQ(api.client(cloud.issue_token({})).get("/info").status, 200);
        support::ApiClient elsewhere = api.client(cloud.issue_token({}));
        elsewhere.remote_address = "127.0.0.2";
        EXPECT_EQ(elsewhere.get("/info").status, 200);
        flooding = false;
    }

    EXPECT_EQ(otherwise, 0);
    EXPECT_LE(most, 8);
    EXPECT_GT(most, 1);
    EXPECT_THAT(log.warnings(), ElementsAre("Tokens that the identity service refused from "
                                            "127.0.0.1 since the last such warning: 1"));
}

// More addresses than are watched come and go while one of them is being validated: it is not
// forgotten, and its refusal is counted.
TEST_F(App, AnAddressWhoseTokenIsBeingValidatedIsNotForgotten) {
    std::atomic<bool> is_first{true};
    std::promise<void> release;
    cloud.before("GET /identity/v3/auth/tokens", [&, held = release.get_future().share()] {
        if (is_first.exchange(false)) {
            held.wait();
        }
    });
    const support::LogCapture log;
    std::future<int> held_status = std::async(std::launch::async, [&] {
        support::ApiClient client = api.client(toolkit::uuid::generate());
        client.remote_address = "127.0.0.3";
        return client.get("/info").status;
    });
    ASSERT_TRUE(support::eventually([&] { return validations() == 1; }));
    for (int address = 0; address < 1100; ++address) {
        support::ApiClient passing = api.client(cloud.issue_token({}));
        passing.remote_address = format("10.0.{}.{}", address / 250, address % 250 + 1);
        ASSERT_EQ(passing.get("/info").status, 200) << passing.remote_address;
    }
    release.set_value();

    EXPECT_EQ(held_status.get(), 401);
    EXPECT_THAT(log.warnings(), ElementsAre(HasSubstr(" from 127.0.0.3 since the last such")));
}

TEST_F(App, TheRefusalsOfAClientBehindATrustedProxyCountForItsOwnAddress) {
    support::FakeClock time;
    settings.TRUSTED_PROXIES = {"127.0.0.9"};
    const support::InProcessApi behind_proxy;
    const support::LogCapture log;
    const auto refused_from = [&](const char* peer, const char* forwarded) {
        support::ApiClient client = behind_proxy.client(toolkit::uuid::generate());
        client.remote_address = peer;
        client.headers.set("X-Forwarded-For", forwarded);
        EXPECT_THAT(client.get("/info"), Refuses(401));
    };

    refused_from("127.0.0.9", "203.0.113.5, 192.0.2.7");
    refused_from("127.0.0.8", "192.0.2.7");
    refused_from("127.0.0.9", "192.0.2.7");
    time.advance(61s);
    refused_from("127.0.0.9", "192.0.2.7");

    EXPECT_THAT(log.warnings(),
                ElementsAre(HasSubstr(" from 192.0.2.7 since the last such warning: 1"),
                            HasSubstr(" from 127.0.0.8 since the last such warning: 1"),
                            HasSubstr(" from 192.0.2.7 since the last such warning: 2")));
}

TEST_F(App, RefusedServiceCredentialsAreNotTheCallersFault) {
    cloud.fail("POST /identity/v3/auth/tokens", 401);

    EXPECT_THAT(user.get("/info"), Refuses(503));
}

TEST_F(App, LogsWhoAskedWhatUnderTheRequestsIdAndNoSecret) {
    settings.DRAVIK_API_AUDIT_ENABLED = true;
    const support::InProcessApi audited;
    const support::LogCapture log;

    const auto answer = audited.client(user.token).post("/info?key=hidden", R"("hidden")");

    EXPECT_THAT(log.infos(), ElementsAre(testing::MatchesRegex("dravik: .* POST /v1/info 405 "
                                                               "user='demo' .*project_id=project"),
                                         HasSubstr("127.0.0.1 POST /v1/info 405 user='demo'")));
    EXPECT_EQ(log.records().back().request_info, answer.headers.get("X-OpenStack-Request-ID"));
    EXPECT_THAT(log.text(), Not(AnyOf(HasSubstr("hidden"), HasSubstr(user.token.reveal()))));
}

TEST(RequestInfo, CarriesTheCallersRequestIdIfItIsOne) {
    const auto passed_on = [](const std::string& sent) {
        Request request({.headers = {{"X-OpenStack-Request-ID", sent}}});
        request.token_info = std::make_shared<kestro_client::TokenInfo>();
        kestro_client::api::RequestID(request, [](auto&) { return toolkit::http::Response(); });
        const std::string id = get_request_info(request).global_request_id.value();
        return id == request.request_id ? "our own" : id;
    };
    const std::string id = "req-01234567-89ab-cdef-0123-456789abcdef";

    EXPECT_EQ(passed_on(id), id);
    EXPECT_EQ(passed_on("req-1"), "our own");
    EXPECT_EQ(passed_on(""), "our own");
}

}  // namespace
}  // namespace kestro_dravik::api
