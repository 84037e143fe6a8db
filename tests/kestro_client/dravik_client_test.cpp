#include "kestro_client/os_clients/dravik_client.hpp"

#include "support/catalog_entry.hpp"
#include "support/fake_http_server.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"

namespace {

using namespace kestro_client;
using support::Raises;
using testing::HasSubstr;

class DravikClientTest : public testing::Test {
protected:
    DravikClientTest() { settings.use_lab_keystone(); }

    Credentials trustee(const std::string& trust_id) const {
        Credentials credentials = admin_credentials(settings);
        credentials.tenant.clear();
        credentials.trust_id = trust_id;
        return credentials;
    }

    support::TestSettings settings;
    support::LabCloud cloud;
};

TEST_F(DravikClientTest, LogsInAtOnceAndNeverFallsBackToTheServiceProject) {
    const TokenInfo admin = cloud.token("admin");
    const Credentials accepted[] = {
        trustee(cloud.create_trust()),
        {.token = admin.auth_token},
        {.tenant = "admin", .project_domain_name = "Default", .token = admin.auth_token}};
    for (const Credentials& credentials : accepted) {
        EXPECT_EQ(get_dravik_client(settings, credentials).session().token().project_id,
                  admin.project_id);
    }
    for (const Credentials& refused : {trustee(""), trustee("unknown"), {.token = Secret("x")}}) {
        EXPECT_THROW(get_dravik_client(settings, refused), Unauthorized<KeystoneClientErr>);
    }
}

TEST_F(DravikClientTest, FindsTheApiInTheCatalogueAndGivesItsMessage) {
    const support::FakeHttpServer api([](const support::HttpRequest&) {
        return toolkit::http::Response{.status = 404,
                                       .body = R"({"error": {"code": 404, "message": "Gone."}})"};
    });
    EXPECT_THAT([&] { DravikClient(cloud.session("admin")).info(); },
                Raises<DravikClientErr>(HasSubstr("no public endpoint of the dravik service")));

    const support::CatalogEntry entry(settings, api.url());
    const DravikClient client = get_dravik_client(settings, admin_credentials(settings));
    EXPECT_THAT([&] { client.volume_pv_migrate("../a?b", "/dev/sda", std::nullopt); },
                Raises<NotFound<DravikClientErr>>("Gone."));
    EXPECT_THROW(client.host_shutdown("..", false, false, Seconds(1)), ValueError);

    ASSERT_EQ(api.requests().size(), 1);
    EXPECT_EQ(api.requests()[0].target, "/v1/volumes/..%2Fa%3Fb/actions/pv-migrate");
    EXPECT_EQ(api.requests()[0].body, R"({"source_pv":"/dev/sda"})");
}

}  // namespace
