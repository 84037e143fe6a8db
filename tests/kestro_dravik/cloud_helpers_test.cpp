#include "kestro_dravik/helpers.hpp"
#include "support/fake_cloud.hpp"
#include "support/lab_cloud.hpp"
#include "support/log_capture.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

struct CloudHelpers : testing::Test {
    support::TestSettings settings;
    support::FakeCloud cloud{settings};
    support::LogCapture log;
};

TEST_F(CloudHelpers, TheLabsProjectsAreListedUnlessTheLoginFails) {
    settings.use_lab_keystone();
    const std::string demo = support::LabCloud().token("demo").project_id.value();
    EXPECT_EQ(get_keystone_projects().at(demo), (ProjectNames{"demo", "Default"}));

    settings.KEYSTONE.auth_password = "wrong";
    EXPECT_THAT(get_keystone_projects(), IsEmpty());
    EXPECT_THAT(log.errors(), ElementsAre(testing::StartsWith("Failed to get Keystone client: ")));
}

TEST_F(CloudHelpers, AForbiddenProjectListIsAskedForInTheDomainsScope) {
    cloud.change([](auto& world) { world.projects = {{"1", "web", "unlisted"}}; });
    cloud.fail("/projects", 403, 1);

    EXPECT_THAT(get_keystone_projects(), ElementsAre(Pair("1", ProjectNames{"web", ""})));
    EXPECT_THAT(cloud.requests().at(2).body,
                testing::HasSubstr(R"("scope":{"domain":{"name":"Default"}})"));
}

TEST_F(CloudHelpers, AnIdentityOutageIsNotAnEmptyCloud) {
    cloud.fail("/identity");

    EXPECT_THROW(get_keystone_projects(), kestro_client::KeystoneClientErr);
}

TEST_F(CloudHelpers, AServersAddressIsSoughtOnTheTaggedNetworks) {
    cloud.change([](auto& world) {
        world.networks = {{"a", "tag"}, {"b", "tag"}, {"c", "other"}};
    });
    const auto neutron = kestro_client::get_admin_neutron_client(settings);
    const struct {
        std::vector<kestro_client::ServerAddress> addresses;
        std::string tag;
        std::optional<std::string> chosen;
    } cases[] = {
        {{{"c", "c1", true}, {"a", "a1"}, {"b", "b1", true}, {"b", "b2"}}, "tag", "b1"},
        {{{"b", "b1"}, {"a", "", true}, {"a", "a1"}}, "tag", "b1"},
        {{{"c", "c1"}, {"c", "c2", true}}, "tag", "c2"},
        {{{"c", "c1"}, {"a", "a1"}}, "", "c1"},
        {{}, "tag", std::nullopt},
    };
    for (const auto& [addresses, tag, chosen] : cases) {
        EXPECT_EQ(get_server_ip_by_tag(neutron, {.addresses = addresses}, tag), chosen);
    }
}

TEST(VolumeHost, IsWhatStandsBeforeTheBackEnd) {
    EXPECT_EQ(get_host_from_volume_obj({.host = "alpha@lvm#pool"}), "alpha");
    EXPECT_EQ(get_host_from_volume_obj({.host = "alpha"}), "alpha");
    EXPECT_EQ(get_host_from_volume_obj({.host = ""}), std::nullopt);
}

}  // namespace
}  // namespace kestro_dravik
