#include <future>

#include "kestro_client/os_clients/keystone_client.hpp"
#include "kestro_client/os_clients/nova_client.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_cloud.hpp"
#include "support/lab_cloud.hpp"
#include "support/log_capture.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"

namespace kestro_client {
namespace {

using namespace std::literals;
using support::Raises;
using testing::Contains;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::Not;
using testing::SizeIs;

struct Clients : testing::Test {
    std::size_t logins() const { return cloud.calls("POST /identity").size(); }

    support::FakeClock clock;
    Settings settings;
    support::FakeCloud cloud{settings};
    NovaClient nova = get_admin_nova_client(settings, "req-1");
};

TEST_F(Clients, AListingComesBackWholeOrNotAtAll) {
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        cloud.add_host({.name = name});
        cloud.add_server({.host = "a"});
        cloud.add_server({.host = "b"});
    }
    cloud.change([](auto& world) { world.page_size = 2; });

    EXPECT_THAT(nova.hypervisors.list(), SizeIs(5));
    EXPECT_THAT(nova.servers.list({.all_tenants = true, .host = "b"}),
                testing::AllOf(SizeIs(5), testing::Each(Field(&Server::host, "b"))));

    cloud.fail("marker=", 500);
    EXPECT_THAT([&] { nova.hypervisors.list(); },
                Raises<NovaClientErr>("Injected fault. (HTTP 500)"));
}

TEST_F(Clients, AnOrphanedHypervisorDoesNotCutTheListShort) {
    for (int number = 0; number < 1200; ++number) {
        cloud.add_host({.name = format("node-{}", number), .is_orphan = number == 7});
    }

    EXPECT_THAT(nova.hypervisors.list(), SizeIs(1199));
}

TEST_F(Clients, AnAnswerThatIsNoWholeListIsAnError) {
    std::string body;
    const support::FakeHttpServer server(
        [&](const auto&) { return toolkit::http::Response{.body = body}; });
    const NovaClient client(
        Session::for_caller(settings, {.catalog = {{"compute", "public", {}, server.url()}}}));

    for (const char* answer :
         {"<html>", "{}", R"({"hypervisors": null})", R"({"hypervisors": [{"id": "1"}]})",
          R"({"hypervisors": [], "truncated": true})",
          R"({"hypervisors": [], "hypervisors_links": [{"rel": "next", "href": "?marker=1"}]})"}) {
        body = answer;
        EXPECT_THROW(client.hypervisors.list(), NovaClientErr) << answer;
    }
}

TEST_F(Clients, AClientOutlivesItsTokenWithoutEverSendingAnExpiredOne) {
    for (int hour = 0; hour < 3; ++hour) {
        nova.hypervisors.list();
        clock.advance(10min);
        nova.hypervisors.list();
        clock.advance(50min);
    }

    EXPECT_EQ(logins(), 3);
    EXPECT_THAT(cloud.calls("/compute"), SizeIs(6));
    for (const auto& request : cloud.requests()) {
        EXPECT_EQ(request.headers.get("X-OpenStack-Request-ID"), "req-1");
    }
}

TEST_F(Clients, ARefusedTokenIsRenewedOnceForAllThreads) {
    nova.hypervisors.list();
    cloud.revoke_tokens();

    std::vector<std::future<void>> listings(8);
    for (auto& listing : listings) {
        listing = std::async(std::launch::async, [&] { nova.hypervisors.list(); });
    }
    for (auto& listing : listings) {
        listing.get();
    }
    EXPECT_EQ(logins(), 2);

    cloud.fail("/compute", 401);
    EXPECT_THROW(nova.hypervisors.list(), Unauthorized<NovaClientErr>);
    EXPECT_EQ(logins(), 3);
}

TEST_F(Clients, AnErrorNamesTheServiceAtFault) {
    cloud.fail("/identity", 503, 1);
    EXPECT_THROW(nova.hypervisors.list(), KeystoneClientErr);
    EXPECT_THROW(nova.servers.get("../os-services"), NotFound<NovaClientErr>);
    EXPECT_THROW(nova.servers.get(""), ValueError);

    settings.KEYSTONE.region_name = "elsewhere";
    EXPECT_THAT([&] { get_admin_nova_client(settings).hypervisors.list(); },
                Raises<NovaClientErr>(HasSubstr("no public endpoint")));

    settings.KEYSTONE.auth_url = format("http://127.0.0.1:{}", support::unused_port());
    EXPECT_THAT(
        [&] { get_admin_nova_client(settings).hypervisors.list(); },
        testing::Throws<KeystoneClientErr>(testing::Property(&ClientException::is_outage, true)));
}

TEST_F(Clients, CertificatesAreCheckedAgainstTheNamedAuthorities) {
    settings.KEYSTONE.auth_url = text::replace_all(settings.KEYSTONE.auth_url, "http:", "https:");
    settings.KEYSTONE.ca_file = "/missing/authorities.pem";

    EXPECT_THAT([&] { get_admin_nova_client(settings).hypervisors.list(); },
                Raises<KeystoneClientErr>(HasSubstr("/missing/authorities.pem")));
}

TEST_F(Clients, AHypervisorIsFoundByItsWholeName) {
    cloud.add_host({.name = "node-10"});
    const auto wanted = cloud.add_host({.name = "node-1"});

    EXPECT_EQ(nova.hypervisors.find("node-1").id, wanted.id);
    EXPECT_THROW(nova.hypervisors.find("node"), NotFound<NovaClientErr>);
}

// As when the tracker's evacuation has waited for a worker longer than its token lives.
TEST_F(Clients, ATaskWhoseTokenOfTheServiceUserHasExpiredActsAsTheServiceUser) {
    const auto token_for = [&](const support::FakeCloud::User& user) {
        const Secret token = cloud.issue_token(user);
        clock.advance(2h);
        return Session::for_task(settings, {.token = token, .project_id = user.project_id}).token();
    };

    const TokenInfo renewed = token_for({.name = "dravik"});
    EXPECT_EQ(std::tie(renewed.user_name, renewed.project_id),
              std::tuple("dravik", std::optional("project"s)));
    EXPECT_GT(renewed.expires_at, clock.now());
    EXPECT_THROW(token_for({.name = "admin"}), Unauthorized<KeystoneClientErr>);
}

struct LabIdentity : testing::Test {
    LabIdentity() { settings.use_lab_keystone(); }

    support::TestSettings settings;
    support::LabCloud lab;
};

TEST_F(LabIdentity, TellsABadTokenFromBadCredentialsOfOurOwn) {
    const support::LogCapture log;
    const TokenInfo demo = lab.token("demo");
    const KeystoneClient keystone = get_admin_keystone_client(settings);

    const TokenInfo seen = keystone.tokens.validate(demo.auth_token).value();
    EXPECT_EQ(std::tie(seen.auth_token, seen.user_name, seen.project_id, seen.trust_id),
              std::tuple(demo.auth_token, "demo", demo.project_id, std::nullopt));
    EXPECT_THAT(seen.roles, testing::AllOf(Contains("member"), Not(Contains("admin"))));
    EXPECT_FALSE(keystone.tokens.validate("forged"));
    EXPECT_THROW(KeystoneClient(Session::for_caller(settings, seen)).projects.list(),
                 Forbidden<KeystoneClientErr>);

    settings.KEYSTONE.auth_password = "wrong password";
    EXPECT_THROW(get_admin_keystone_client(settings).tokens.validate(demo.auth_token),
                 Unauthorized<KeystoneClientErr>);
    EXPECT_THAT(log.text(), Not(testing::AnyOf(HasSubstr("wrong password"),
                                               HasSubstr(demo.auth_token.reveal()))));
}

TEST_F(LabIdentity, AClientOutlivesARevokedToken) {
    const KeystoneClient keystone = get_admin_keystone_client(settings);
    const Secret first = keystone.session.token().auth_token;
    lab.revoke(first);

    EXPECT_THAT(keystone.domains.list(), Contains(Field(&Domain::name, "Default")));
    EXPECT_FALSE(keystone.tokens.validate(first));
}

TEST_F(LabIdentity, ATaskActsUnderTheTrustElseWithTheToken) {
    const support::LogCapture log;
    const std::string trust = lab.create_trust();
    const TokenInfo caller = lab.token("admin");
    const auto token_for = [&](const TaskIdentity& identity) {
        return Session::for_task(settings, identity).token();
    };

    const TokenInfo trusted = token_for({.token = "expired", .trust_id = trust});
    EXPECT_EQ(std::tie(trusted.trust_id, trusted.project_id), std::tie(trust, caller.project_id));
    EXPECT_EQ(token_for({caller.auth_token, caller.project_id}).auth_token, caller.auth_token);
    EXPECT_EQ(token_for({trusted.auth_token, caller.project_id, "withdrawn"}).auth_token,
              trusted.auth_token);
    EXPECT_THAT(log.warnings(), ElementsAre(HasSubstr("Trust withdrawn cannot be used")));

    EXPECT_THROW(token_for({.token = "expired"}), Unauthorized<KeystoneClientErr>);
    EXPECT_THROW(token_for({caller.auth_token, lab.token("demo").project_id}),
                 Unauthorized<KeystoneClientErr>);
}

}  // namespace
}  // namespace kestro_client
