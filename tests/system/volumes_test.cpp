#include "kestro_dravik/agent/util/protocol.hpp"
#include "support/api.hpp"
#include "support/host_agent.hpp"
#include "support/lab_cloud.hpp"

namespace kestro_dravik {
namespace {

using namespace std::literals;
using namespace testing;
using support::Answers;
using support::eventually;
using support::HostAgent;

using Volumes = support::DatabaseTest;

TEST_F(Volumes, TheSyncerAndTheApiJoinTheLabsVolumesWithTheirAgents) {
    settings.use_lab_keystone();
    settings.use_lab_broker();
    settings.STORAGE_SYNC_INTERVAL = 100ms;
    support::LabCloud cloud;
    const std::string id = cloud.create_volume();
    const auto lv_status = [&] {
        return cloud.get("volumev3", "/volumes/" + id)["volume"]["metadata"].value("lv_status", "");
    };
    const HostAgent controller(agent::TargetTypes::CONTROL, "controller");
    const HostAgent target(agent::TargetTypes::CONTROL, "target-1");
    const auto report = [&](const Json& status) {
        const Json lv{{"vg_name", "shared-vg"},
                      {"lv_name", "volume-" + id},
                      {"lv_attr", "Vwi-a-tz--"},
                      {"pool_lv", "pool"},
                      {"lv_status", status}};
        controller.answer("lvm_stats", {{"lvs", Json::array({lv})}, {"pvs", Json::array()}});
    };
    report("syncing");
    controller.answer("lvm_mirror", true);
    target.answer("lvm_stats", Json::parse(R"({"lvs": [], "pvs": [{"vg_name": "exported-vg"}]})"));
    support::RunningProgram syncer({"kestro-dravik-storage-syncer"});
    const support::RunningApi api;
    const auto admin = api.client(cloud.token("admin").auth_token);

    ASSERT_TRUE(eventually([&] { return lv_status() == "syncing"; }));
    EXPECT_EQ(admin.get("/volume-backends/")["volume_backends"].size(), 2);
    EXPECT_THAT(admin.get("/volume-backends/?vg_name=exported-vg"),
                Answers(200, R"({"volume_backends": [{
        "volume_backend_name": "iscsi", "host": "controller", "vg_name": "exported-vg",
        "protocol": "iSCSI", "total_size": "unknown", "free_size": "unknown",
        "logical_volumes": [], "physical_volumes": [{"vg_name": "exported-vg"}]}]})"));
    report(nullptr);
    EXPECT_TRUE(eventually([&] { return lv_status().empty(); }));
    EXPECT_EQ(syncer.stop(), 0);

    const std::string actions = "/volumes/" + id + "/actions/";
    EXPECT_THAT(admin.post(actions + "pv-migrate", R"({"source_pv": "/dev/a"})"), Answers(202));
    EXPECT_THAT(admin.post(actions + "mirror", R"({"mirror_count": 1})"), Answers(204));
    EXPECT_EQ(lv_status(), "mirroring");
    EXPECT_THAT(
        controller.received(),
        IsSupersetOf({HostAgent::request("lvm_pvmove", {{"volume_path", "shared-vg/pool"},
                                                        {"source_pv", "/dev/a"},
                                                        {"dest_pv", nullptr}}),
                      HostAgent::request("lvm_mirror", {{"volume_path", "shared-vg/volume-" + id},
                                                        {"mirror_count", 1}})}));
    EXPECT_THAT(target.received(), Each(HostAgent::request("lvm_stats")));
}

}  // namespace
}  // namespace kestro_dravik
