#include "kestro_dravik/volume_backends/manager.hpp"

#include "support/database.hpp"
#include "support/fake_cloud.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::volume_backends {
namespace {

class VolumeLookups : public support::DatabaseTest {};

TEST_F(VolumeLookups, ALogicalVolumeIsFoundInTheBackendOfItsVolume) {
    const Json listed = Json::parse(R"([{"lv_name": "root"}, {}, {"lv_name": "volume-7"}])");
    VolumeBackendManager::create(
        {.volume_backend_name = "x", .host = "b", .logical_volumes = listed});
    VolumeBackendManager::create({.volume_backend_name = "y", .host = "a"});
    const Id own = VolumeBackendManager::create(
                       {.volume_backend_name = "x", .host = "a", .logical_volumes = listed})
                       .id;
    VolumeBackendManager::create(
        {.volume_backend_name = "z", .host = "a", .logical_volumes = listed});

    const LogicalVolume found = find_lv({.id = "7", .host = "a@x#pool"}).value();
    EXPECT_EQ(found.lv, listed.back());
    EXPECT_EQ(found.backend.id, own);
    EXPECT_EQ(find_lv({.id = "7", .host = "a@z"}).value().backend.id, own + 1);
    EXPECT_FALSE(find_lv({.id = "7", .host = "a@y#pool"}));
    EXPECT_FALSE(find_lv({.id = "7", .host = "a"}));
    EXPECT_FALSE(find_lv({.id = "7"}));
    EXPECT_FALSE(find_lv({.id = "8", .host = "a@x#pool"}));
}

TEST_F(VolumeLookups, AMovedVolumeIsFoundByTheIdUnderWhichItIsStored) {
    VolumeBackendManager::create({.volume_backend_name = "x",
                                  .host = "a",
                                  .logical_volumes = Json::parse(R"([{"lv_name": "volume-7"}])")});

    EXPECT_TRUE(find_lv({.id = "9", .host = "a@x", .name_id = "7"}));
    EXPECT_FALSE(find_lv({.id = "7", .host = "a@x", .name_id = "9"}));
}

TEST_F(VolumeLookups, AServerIsAskedForItsHostOnceAndOnlyIfNeeded) {
    support::FakeCloud cloud(settings);
    const std::string placed = cloud.add_server({.host = "b"});
    const std::string shelved = cloud.add_server({});
    const kestro_client::Volume volume{
        .attachments = {{"gone", "a"}, {placed, ""}, {shelved, {}}, {}, {placed, {}}}};

    EXPECT_THAT(parse_volume_attachments(volume, kestro_client::get_admin_nova_client(settings)),
                testing::ElementsAre("a", "b", "b"));
    EXPECT_THAT(cloud.calls("/servers/"), testing::SizeIs(2));
}

}  // namespace
}  // namespace kestro_dravik::volume_backends
