#include "kestro_dravik/agent/util/protocol.hpp"
#include "kestro_dravik/volume_backends/manager.hpp"
#include "support/api.hpp"
#include "support/broker.hpp"
#include "support/host_agent.hpp"

namespace kestro_dravik::api {
namespace {

using namespace std::literals;
using namespace testing;
using support::Answers;
using support::HostAgent;
using support::Refuses;

class VolumeRoutes : public support::ApiTest {
protected:
    VolumeRoutes() {
        settings.use_lab_broker();
        add_backend("shared", store, "lvm", target, R"([
            {"lv_name": "volume-idle", "lv_attr": "-wi-a-----", "pool_lv": "unused"},
            {"lv_name": "volume-thin", "lv_attr": "Vwi-a-tz--", "pool_lv": "pool"},
            {"lv_name": "volume-lost", "lv_attr": "-wi-a-----"},
            {"lv_name": "volume-odd", "lv_attr": "-wi-a-"}, {"lv_name": "volume-away"}])");
        add_backend("exported", store, "iSCSI", {},
                    R"([{"lv_name": "volume-far", "lv_attr": "Vwi-a-tz--"}])");
        add_backend("empty", "other", "lvm", {}, "null");
        const std::string server = cloud.add_server({.host = compute});
        const std::string pool = store + "@shared#pool";
        cloud.change([&](auto& world) {
            world.volumes = {{.id = "far",
                              .status = "in-use",
                              .host = store + "@exported#pool",
                              .attachments = {{server}}},
                             {.id = "idle", .status = "available", .host = pool},
                             {.id = "thin",
                              .status = "in-use",
                              .host = pool,
                              .attachments = {{server}, {.host_name = "second"}}},
                             {.id = "lost", .status = "in-use", .host = pool},
                             {.id = "odd", .status = "available", .host = pool},
                             {.id = "away", .host = "other@backend#pool"},
                             {.id = "hostless"}};
        });
    }

    // The agent of `rpc_host` serves the volume group, as the pool's location_info says.
    static void add_backend(const char* name, const std::string& host, const char* protocol,
                            const std::optional<std::string>& rpc_host, const char* lvs) {
        volume_backends::VolumeBackendManager::create({.volume_backend_name = name,
                                                       .host = host,
                                                       .vg_name = "vg",
                                                       .protocol = protocol,
                                                       .logical_volumes = Json::parse(lvs),
                                                       .rpc_host = rpc_host});
    }

    static Json column(const Json& records, const char* name) {
        Json values = Json::array();
        for (const Json& record : records) {
            values.push_back(record.at(name));
        }
        return values;
    }

    std::string lv_status(const std::string& id) const {
        const kestro_client::CinderClient cinder(kestro_client::Session::for_admin(settings));
        return cinder.volumes.get(id).metadata["lv_status"];
    }

    const std::string store = support::unique_name();
    const std::string target = support::unique_name();
    const std::string compute = support::unique_name();
};

TEST_F(VolumeRoutes, AnyUserListsTheBackendsAndTheVolumesThatLieOnThem) {
    const auto backends = [&](const std::string& query) {
        return column(user.get("/volume-backends/" + query)["volume_backends"],
                      "volume_backend_name");
    };

    EXPECT_THAT(backends(""), ElementsAre("shared", "exported", "empty"));
    EXPECT_THAT(backends("?offset=1&host=" + store), ElementsAre("exported"));

    // A logical volume of that name in another back end of its host is not the volume's.
    add_backend("again", store, "lvm", {}, R"([{"lv_name": "volume-idle"}])");
    const Json volumes = user.get("/volumes/")["volumes"];
    EXPECT_THAT(column(volumes, "volume_id"), ElementsAre("idle", "thin", "lost", "odd", "far"));
    EXPECT_EQ(
        volumes[0],
        Json({{"volume_id", "idle"},
              {"volume_backend_name", "shared"},
              {"host", store},
              {"logical_volume",
               {{"lv_name", "volume-idle"}, {"lv_attr", "-wi-a-----"}, {"pool_lv", "unused"}}}}));
    EXPECT_EQ(user.get("/volumes/idle")["volume"]["volume_backend_name"], "shared");

    settings.KEYSTONE.interface = "internal";
    EXPECT_THAT(user.get("/volumes/"),
                Refuses(503, "Could not connect to Cinder service: The catalogue has no internal "
                             "endpoint of the volumev3 service."));
}

TEST_F(VolumeRoutes, AVolumeOfAnLvmBackendShowsWhoHoldsItsLock) {
    const auto lock_of = [&](const std::string& id) {
        const Json volume = user.get("/volumes/" + id)["volume"];
        return std::pair(volume.at("lock_hosts"), volume.at("lock_exclusive"));
    };

    EXPECT_THAT(lock_of("idle"), Pair(ElementsAre(store), true));
    EXPECT_THAT(lock_of("thin"), Pair(ElementsAre(compute, "second"), false));
    EXPECT_EQ(user.get("/volumes/far")["volume"],
              Json({{"volume_id", "far"},
                    {"volume_backend_name", "exported"},
                    {"host", store},
                    {"thin_enabled", false},
                    {"logical_volume", {{"lv_name", "volume-far"}, {"lv_attr", "Vwi-a-tz--"}}}}));
    EXPECT_THAT(user.get("/volumes/x"), Refuses(404, "Failed to get volume with id x."));
    EXPECT_THAT(user.get("/volumes/away"), Refuses(404, "Unable to find volume backend"));
}

TEST_F(VolumeRoutes, ActionsReachTheAgentThatHoldsTheVolumeAndMarkIt) {
    const HostAgent store_agent(agent::TargetTypes::CONTROL, store);
    const HostAgent target_agent(agent::TargetTypes::CONTROL, target);
    const HostAgent compute_agent(agent::TargetTypes::CONTROL, compute);
    compute_agent.answer("lvm_mirror", true);
    target_agent.answer("lvm_mirror", false);

    EXPECT_THAT(admin.post("/volumes/thin/actions/mirror", R"({"mirror_count": 0})"), Answers(204));
    EXPECT_EQ(lv_status("thin"), "mirroring");
    EXPECT_THAT(admin.post("/volumes/idle/actions/mirror", R"({"mirror_count": 2})"),
                Refuses(400, "Failed to set volume mirrors"));
    EXPECT_EQ(lv_status("idle"), "");
    for (const std::string id : {"thin", "idle", "far"}) {
        const char* body =
            id == "thin" ? R"({"source_pv": "a", "dest_pv": "b"})" : R"({"source_pv": "a"})";
        EXPECT_THAT(admin.post("/volumes/" + id + "/actions/pv-migrate", body), Answers(202));
        EXPECT_EQ(lv_status(id), "migrating_lv");
    }

    EXPECT_EQ(column(compute_agent.received(2), "args"), Json::parse(R"([
        {"volume_path": "vg/volume-thin", "mirror_count": 0},
        {"volume_path": "vg/pool", "source_pv": "a", "dest_pv": "b"}])"));
    EXPECT_EQ(column(target_agent.received(2), "args"), Json::parse(R"([
        {"volume_path": "vg/volume-idle", "mirror_count": 2},
        {"volume_path": "vg/volume-idle", "source_pv": "a", "dest_pv": null}])"));
    EXPECT_EQ(column(store_agent.received(1), "args"), Json::parse(R"([
        {"volume_path": "vg/volume-far", "source_pv": "a", "dest_pv": null}])"));
}

TEST_F(VolumeRoutes, ARefusedOrFailedActionMarksNothing) {
    settings.RABBIT_QUEUES.PORT = support::unused_port();  // Whatever is sent ends in 500.
    const std::tuple<std::string, int, Matcher<std::string>> cases[] = {
        {"x/actions/mirror", 404, "Failed to get volume with id x."},
        {"x/actions/pv-migrate", 404, "Failed to get volume with id x"},
        {"hostless/actions/mirror", 400, "Unable to find volume backend."},
        {"away/actions/pv-migrate", 400, "Unable to find volume backend"},
        {"lost/actions/mirror", 400, "Unable to find the host that volume lost is attached to."},
        {"odd/actions/pv-migrate", 400, "Unable to tell whether volume odd is thin."},
        {"idle/actions/mirror", 500, testing::_},
        {"idle/actions/pv-migrate", 500, testing::_},
    };

    for (const auto& [path, status, message] : cases) {
        const char* body =
            path.ends_with("mirror") ? R"({"mirror_count": 1})" : R"({"source_pv": "a"})";
        EXPECT_THAT(admin.post("/volumes/" + path, body), Refuses(status, message)) << path;
        EXPECT_THAT(user.post("/volumes/" + path, body), Refuses(403)) << path;
    }
    EXPECT_THAT(cloud.calls("/metadata"), IsEmpty());
}

}  // namespace
}  // namespace kestro_dravik::api
