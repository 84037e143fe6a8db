#include "kestro_dravik/agent/util/client.hpp"
#include "kestro_dravik/volume_backends/manager.hpp"
#include "support/api.hpp"
#include "support/broker.hpp"
#include "support/host_agent.hpp"
#include "support/lab_cloud.hpp"

namespace kestro_dravik {
namespace {

using namespace std::literals;
using namespace testing;
using support::Answers;
using support::eventually;
using support::HostAgent;
using support::Refuses;

class Volumes : public support::DatabaseTest {
protected:
    Volumes() {
        settings.use_lab_keystone();
        settings.use_lab_broker();
    }

    // As the storage syncer stores the lab's LVM back end when its agent lists these.
    static VolumeBackend add_lvm_backend(const Json& logical_volumes,
                                         const std::string& protocol = "lvm") {
        return volume_backends::VolumeBackendManager::create({.volume_backend_name = "lvm",
                                                              .host = "controller",
                                                              .vg_name = "shared-vg",
                                                              .protocol = protocol,
                                                              .logical_volumes = logical_volumes,
                                                              .thin_enabled = true});
    }

    support::LabCloud cloud;
};

TEST_F(Volumes, TheSyncerAndTheApiJoinTheLabsVolumesWithTheirAgents) {
    settings.STORAGE_SYNC_INTERVAL = 100ms;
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

// The lab's iSCSI pool is controller@iscsi#pool-2, whose volume group target-1 serves.
TEST_F(Volumes, ActionsReachTheAgentOfTheBackendsVolumeGroupAndItsOwnLogicalVolume) {
    settings.STORAGE_SYNC_INTERVAL = 100ms;
    const std::string id = cloud.create_volume("iscsi");
    const std::string lv_name = "volume-" + id;
    const HostAgent controller(agent::TargetTypes::CONTROL, "controller");
    const HostAgent target(agent::TargetTypes::CONTROL, "target-1");
    const auto lvs_of = [&](const char* group, const char* lv_attr) {
        const Json lv{{"vg_name", group}, {"lv_name", lv_name}, {"lv_attr", lv_attr}};
        return Json{{"lvs", Json::array({lv})}, {"pvs", Json::array()}};
    };
    // One left behind in the other back end of the host, by a migration between the two.
    controller.answer("lvm_stats", lvs_of("shared-vg", "Vwi-a-tz--"));
    target.answer("lvm_stats", lvs_of("exported-vg", "-wi-a-----"));
    target.answer("lvm_mirror", true);
    const support::RunningApi api;
    const auto admin = api.client(cloud.token("admin").auth_token);
    {
        const support::RunningProgram syncer({"kestro-dravik-storage-syncer"});
        ASSERT_TRUE(eventually([&] {
            return admin.get("/volumes/").body.value("volumes", Json::array()).size() == 1;
        }));
    }

    const Json shown = admin.get("/volumes/" + id)["volume"];
    EXPECT_EQ(std::pair(shown["volume_backend_name"], shown["logical_volume"]["lv_attr"]),
              std::pair(Json("iscsi"), Json("-wi-a-----")));
    const std::string actions = "/volumes/" + id + "/actions/";
    EXPECT_THAT(admin.post(actions + "pv-migrate", R"({"source_pv": "/dev/a"})"), Answers(202));
    EXPECT_THAT(admin.post(actions + "mirror", R"({"mirror_count": 1})"), Answers(204));
    const std::string path = "exported-vg/" + lv_name;
    EXPECT_THAT(target.received(3),
                IsSupersetOf({HostAgent::request("lvm_pvmove", {{"volume_path", path},
                                                                {"source_pv", "/dev/a"},
                                                                {"dest_pv", nullptr}}),
                              HostAgent::request("lvm_mirror",
                                                 {{"volume_path", path}, {"mirror_count", 1}})}));
    EXPECT_THAT(controller.received(), Each(HostAgent::request("lvm_stats")));
}

TEST_F(Volumes, ALockListThatWouldMissAnAttachedVolumeIsNone) {
    const std::string server = cloud.boot_server("node-2");
    const std::string id = cloud.create_volume();
    cloud.attach_volume(server, id);
    const support::RunningProgram agent_server({"kestro-dravik-agent"});
    ASSERT_TRUE(agent_server.logs("Serving the topic"));
    const auto locks = [] {
        return HostAgent::call_server(
                   {HostAgent::request("get_lvm_locks", {{"hostname", "node-2"}})})
            .at(0);
    };

    EXPECT_EQ(locks(), nullptr);
    VolumeBackend backend = add_lvm_backend(Json::array({{{"lv_name", "volume-other"}}}));
    EXPECT_EQ(locks(), nullptr);
    backend.logical_volumes = Json::array({{{"lv_name", "volume-" + id}}});
    volume_backends::VolumeBackendManager::save(backend);
    const std::string lv = "volume--" + text::replace_all(id, "-", "--");
    EXPECT_EQ(locks(), Json::array({{"/dev/mapper/shared--vg-pool--" + lv, true},
                                    {"/dev/mapper/shared--vg-" + lv, true}}));

    const std::string gap =
        format("No volume backend controller@lvm lists volume-{}, the logical volume of volume {}.",
               id, id);
    EXPECT_THAT(text::split(agent_server.log(), '\n'),
                Contains(AllOf(HasSubstr("ERROR"), HasSubstr(gap))).Times(2));
}

// A pool may report its protocol in capitals, and is stored so.
TEST_F(Volumes, ABackendOfLvmInAnyCaseHasItsLocksAndItsMirrorsOnTheAttachedHost) {
    const std::string server = cloud.boot_server("node-2");
    const std::string id = cloud.create_volume();
    cloud.attach_volume(server, id);
    add_lvm_backend(Json::array({{{"lv_name", "volume-" + id}, {"lv_attr", "Vwi-aotz--"}}}), "LVM");
    const support::RunningProgram agent_server({"kestro-dravik-agent"});
    ASSERT_TRUE(agent_server.logs("Serving the topic"));
    const HostAgent holder(agent::TargetTypes::CONTROL, "node-2");
    holder.answer("lvm_mirror", true);
    const support::RunningApi api;
    const auto admin = api.client(cloud.token("admin").auth_token);

    const Json locks =
        HostAgent::call_server({HostAgent::request("get_lvm_locks", {{"hostname", "node-2"}})})
            .at(0);
    EXPECT_EQ(locks.size(), 2);
    EXPECT_THAT(admin.post("/volumes/" + id + "/actions/mirror", R"({"mirror_count": 1})"),
                Answers(204));
    EXPECT_THAT(
        holder.received(),
        ElementsAre(HostAgent::request(
            "lvm_mirror", {{"volume_path", "shared-vg/volume-" + id}, {"mirror_count", 1}})));
    EXPECT_EQ(admin.get("/volumes/" + id)["volume"]["lock_hosts"], Json::array({"node-2"}));
}

TEST_F(Volumes, ABackendStaysWhileItsVolumeServiceIsDisabled) {
    settings.STORAGE_SYNC_INTERVAL = 100ms;
    const std::string id = cloud.create_volume();
    const HostAgent controller(agent::TargetTypes::CONTROL, "controller");
    const HostAgent target(agent::TargetTypes::CONTROL, "target-1");
    const Json lv{{"vg_name", "shared-vg"}, {"lv_name", "volume-" + id}};
    controller.answer("lvm_stats", {{"lvs", Json::array({lv})}, {"pvs", Json::array()}});
    target.answer("lvm_stats", Json::parse(R"({"lvs": [], "pvs": []})"));
    const support::RunningApi api;
    const auto admin = api.client(cloud.token("admin").auth_token);
    const auto backend_ids = [] {
        std::vector<Id> ids;
        for (const VolumeBackend& row : volume_backends::VolumeBackendManager::get_many()) {
            ids.push_back(row.id);
        }
        return ids;
    };
    support::RunningProgram syncer({"kestro-dravik-storage-syncer"});
    ASSERT_TRUE(eventually([&] { return backend_ids().size() == 2; }));
    const std::vector<Id> stored = backend_ids();

    cloud.disable_volume_service("controller@lvm");
    ASSERT_TRUE(
        syncer.logs("Could not confirm volume backend: host=controller, volume_backend_name=lvm"));
    EXPECT_EQ(backend_ids(), stored);
    EXPECT_EQ(admin.get("/volumes/" + id)["volume"]["volume_backend_name"], "lvm");
    EXPECT_EQ(syncer.stop(), 0);
}

TEST_F(Volumes, ARequestThatItsAgentTakesTooLateIsNeverCarriedOut) {
    settings.RPC_TIMEOUT = 1s;
    settings.RPC_CAST_EXPIRY = 1s;
    const std::string id = cloud.create_volume();
    add_lvm_backend(Json::array(
        {{{"lv_name", "volume-" + id}, {"lv_attr", "Vwi-a-tz--"}, {"pool_lv", "pool"}}}));
    // As a control agent that has stopped leaves it.
    const support::BrokerQueue agent_queue(
        agent::request_queue(agent::TargetTypes::CONTROL, "controller"));
    const support::RunningApi api;
    const auto admin = api.client(cloud.token("admin").auth_token);
    const std::string actions = "/volumes/" + id + "/actions/";

    EXPECT_THAT(admin.post(actions + "mirror", R"({"mirror_count": 1})"), Refuses(500));
    EXPECT_THAT(admin.post(actions + "pv-migrate", R"({"source_pv": "/dev/a"})"), Answers(202));
    ASSERT_TRUE(eventually([&] { return agent_queue.size() == 0; }));

    const HostAgent controller(agent::TargetTypes::CONTROL, "controller");
    controller.answer("lvm_stats", Json::object());
    EXPECT_EQ(agent::RPCProxy::control_agent("controller").invoke("lvm_stats"), Json::object());
    EXPECT_THAT(controller.received(), ElementsAre(HostAgent::request("lvm_stats")));
}

}  // namespace
}  // namespace kestro_dravik
