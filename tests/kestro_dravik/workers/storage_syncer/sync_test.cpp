#include "kestro_dravik/workers/storage_syncer/sync.hpp"

#include <thread>

#include "kestro_dravik/agent/util/protocol.hpp"
#include "kestro_dravik/volume_backends/manager.hpp"
#include "kestro_dravik/workers/storage_syncer/backends.hpp"
#include "kestro_dravik/workers/storage_syncer/volume_states.hpp"
#include "support/broker.hpp"
#include "support/database.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_cloud.hpp"
#include "support/host_agent.hpp"
#include "support/log_capture.hpp"
#include "support/testing.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::workers::storage_syncer {
namespace {

using namespace volume_backends;
using namespace std::literals;
using namespace testing;
using kestro_client::Pool;

struct ControlAgent : support::HostAgent {
    explicit ControlAgent(std::string_view stats)
        : HostAgent(agent::TargetTypes::CONTROL, support::unique_name()) {
        answer("lvm_stats", Json::parse(stats));
    }
};

Pool pool(const std::string& name, const std::string& rpc_host, const std::string& group = "vg") {
    return {name, "lvm", format("LVM:{}:{}:default:0", rpc_host, group), "5", "10"};
}

VolumeBackend add_row(const std::string& name) {
    return VolumeBackendManager::create({.volume_backend_name = name,
                                         .host = "h",
                                         .vg_name = "old",
                                         .logical_volumes = Json::array({"old"})});
}

Json rows() {
    Json all = Json::array();
    for (const VolumeBackend& row : VolumeBackendManager::get_many()) {
        all.push_back({row.volume_backend_name, row.vg_name, row.logical_volumes.value()});
    }
    return all;
}

class StorageSyncer : public support::DatabaseTest {
protected:
    explicit StorageSyncer(support::Backend backend = support::Backend::sqlite)
        : DatabaseTest(backend) {
        settings.use_lab_broker();
    }

    void sync_pools(const std::vector<Pool>& pools) {
        cloud.change([&](auto& world) { world.pools = pools; });
        volume_backends_sync(cinder);
    }

    support::LogCapture log;
    support::FakeCloud cloud{settings};
    const kestro_client::CinderClient cinder{kestro_client::Session::for_admin(settings)};
};

TEST_F(StorageSyncer, KeepsOneRowForEachBackendWithTheVolumesOfItsOwnAgent) {
    const ControlAgent first(
        R"({"lvs": [{"vg_name": "vg", "n": 1}, {"vg_name": "x"}], "pvs": []})");
    const ControlAgent second(
        R"({"lvs": [{"vg_name": "vg", "n": 2}], "pvs": [{"vg_name": "vg"}]})");
    for (const char* name : {"twice", "gone", "ceph"}) {
        add_row(name);
    }
    const std::vector<Pool> pools{
        pool("h@twice", first.name(), "none"),
        pool("h@new#1", first.name()),
        pool("h@new#2", first.name()),
        {"h@x@far#p", "iSCSI", format("LVM:{}:vg:thin:0", second.name()), "2.5", "unknown"},
        {"h@ceph#p", "ceph"}};

    sync_pools(pools);

    EXPECT_EQ(rows(),
              Json::parse(R"([["twice", "none", []], ["new", "vg", [{"vg_name": "vg", "n": 1}]],
                                      ["far", "vg", [{"vg_name": "vg", "n": 2}]]])"));
    const VolumeBackend far = VolumeBackendManager::get_many().back();
    EXPECT_EQ(std::tie(far.host, far.protocol, far.free_size, far.total_size, far.thin_enabled),
              std::tuple("h", "iSCSI", "2.5", "unknown", true));
    EXPECT_EQ(far.physical_volumes.value().size(), 1);
    EXPECT_THAT(first.received(), ElementsAre(ControlAgent::request("lvm_stats")));

    const auto writes = get_db_engine()->write_count();
    sync_pools(pools);
    EXPECT_EQ(get_db_engine()->write_count(), writes);
}

// One on each controller.
class StorageSyncers : public StorageSyncer {
protected:
    StorageSyncers() : StorageSyncer(support::Backend::mariadb) {}
};

TEST_F(StorageSyncers, AtOnceKeepOneRowForEachBackend) {
    const ControlAgent agent(R"({"lvs": [{"vg_name": "vg"}], "pvs": []})");
    std::vector<Pool> pools;
    pools.reserve(8);
    for (int each = 0; each < 8; ++each) {
        pools.push_back(pool(format("h@{}#p", each), agent.name()));
    }
    cloud.change([&](auto& world) { world.pools = pools; });

    std::vector<std::jthread> syncers(2);
    for (std::jthread& syncer : syncers) {
        syncer = std::jthread([&] { volume_backends_sync(cinder); });
    }
    syncers.clear();

    EXPECT_EQ(rows().size(), pools.size());
    EXPECT_THAT(log.errors(), IsEmpty());
    for (const VolumeBackend& row : VolumeBackendManager::get_many()) {
        EXPECT_EQ(row.rpc_host, agent.name());
        EXPECT_EQ(row.logical_volumes.value().size(), 1);
    }
}

TEST_F(StorageSyncer, APoolOrAnAgentThatTalksNonsenseKeepsItsRowAndHoldsUpNoOther) {
    const ControlAgent failing("null");
    const ControlAgent garbled(R"({"lvs": [{"lv_name": "x"}], "pvs": []})");
    const std::vector<Pool> broken{{"h@a", "lvm", std::nullopt, "5", "10"},
                                   {"h@b", "lvm", "LVM:host:vg:thin", "5", "10"},
                                   {"h@c"},
                                   pool("h@d", ""),
                                   pool("h@e", garbled.name())};
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        add_row(name);
    }
    Json expected = rows();
    expected.back()[1] = "vg";
    std::vector<Pool> pools = broken;
    pools.push_back(pool("h@f", failing.name()));

    sync_pools(pools);

    EXPECT_EQ(rows(), expected);
    EXPECT_THAT(log.errors(), Contains(StartsWith("Passed over the pool")).Times(broken.size()));
    EXPECT_EQ(log.errors().back(), "Failed to get stats");
}

TEST_F(StorageSyncer, ARowGoesOnlyWithTheVolumeServiceOfItsBackend) {
    const support::BrokerQueue unread(
        agent::request_queue(agent::TargetTypes::CONTROL, support::unique_name()));
    settings.RPC_TIMEOUT = 50ms;
    for (const char* name : {"silent", "disabled", "gone"}) {
        add_row(name);
    }
    const auto names = [] {
        std::vector<std::string> all;
        for (const VolumeBackend& row : VolumeBackendManager::get_many()) {
            all.push_back(row.volume_backend_name);
        }
        return all;
    };
    cloud.change([](auto& world) { world.volume_services = {{"h@silent"}, {"h@disabled"}}; });

    sync_pools({pool("h@silent", "nobody")});

    EXPECT_THAT(names(), ElementsAre("silent", "disabled"));
    EXPECT_THAT(log.errors(), ElementsAre("Fetchings stats from h timed out"));
    EXPECT_THAT(
        log.warnings(),
        ElementsAre("Could not confirm volume backend: host=h, volume_backend_name=silent",
                    "Could not confirm volume backend: host=h, volume_backend_name=disabled"));

    cloud.change([](auto& world) { world.volume_services.clear(); });
    cloud.fail("/os-services");
    EXPECT_THROW(sync_pools({}), kestro_client::CinderClientErr);
    EXPECT_THAT(names(), ElementsAre("silent", "disabled"));
}

TEST_F(StorageSyncer, TheMetadataFollowsTheStatusOfTheLogicalVolume) {
    struct Pass {
        Json reported;
        std::optional<std::string> set_by_others;  // Empty if they remove it.
        std::string request;
        std::string metadata;
        bool fails = false;
    };
    const Pass passes[] = {
        {nullptr, {}, "GET", ""},
        {"moving", {}, "POST", "", true},
        {"moving", {}, "POST", "moving"},
        {"moving", "mirroring", "GET", "mirroring"},
        {"syncing", {}, "POST", "syncing"},
        {"", {}, "DELETE", "syncing", true},
        {"", {}, "DELETE", ""},
        {nullptr, "migrating_lv", "GET", "migrating_lv"},
        {nullptr, {}, "DELETE", ""},
        {"moving", {}, "POST", "moving"},
        {nullptr, "", "DELETE", ""},
        {nullptr, {}, "GET", ""},
    };
    const std::string id = "11111111-2222-3333-4444-555555555555";
    const VolumeBackend row = add_row("lvm");
    cloud.change([&](auto& world) { world.volumes = {{.id = id, .host = "h@lvm#p"}}; });
    VolumeStates states;

    for (const Pass& pass : passes) {
        SCOPED_TRACE(&pass - passes);
        const Json reports{{{"lv_name", "root"}, {"lv_status", "moving"}},
                           {{"lv_name", "volume-" + id}, {"lv_status", pass.reported}}};
        VolumeBackendManager::update_one(row, {set(&VolumeBackend::logical_volumes, reports)});
        if (pass.set_by_others == "") {
            cinder.volumes.delete_metadata(id, "lv_status");
        } else if (pass.set_by_others) {
            cinder.volumes.set_metadata(id, {{"lv_status", *pass.set_by_others}});
        }
        if (pass.fails) {
            cloud.fail("/metadata");
        }
        const std::size_t earlier = cloud.calls("/volumes/" + id).size();

        sync_volumes_states(cinder, states);

        cloud.stop_failing();
        EXPECT_EQ(cloud.calls("/volumes/" + id).size(), earlier + 1);
        EXPECT_THAT(cloud.calls("/volumes/" + id).back(), StartsWith(pass.request));
        EXPECT_EQ(cinder.volumes.get(id).metadata["lv_status"], pass.metadata);
    }
    EXPECT_THAT(log.errors(), SizeIs(2));
}

// A migration that is being completed has swapped the two volumes' logical volumes, and another
// has left one behind in the volume's earlier back end.
TEST_F(StorageSyncer, TheStatusGoesToTheVolumeThatCinderKeepsUnderTheLogicalVolumesName) {
    const std::string moved = "11111111-2222-3333-4444-000000000001";
    const std::string swapped = "11111111-2222-3333-4444-000000000002";
    const std::string plain = "11111111-2222-3333-4444-000000000003";
    const std::string unlisted = "11111111-2222-3333-4444-000000000004";
    const std::string left = "11111111-2222-3333-4444-000000000005";
    struct Lv {
        std::string name;
        Json status;
        std::string volume;
        std::string metadata;  // After two passes.
    };
    const Lv lvs[] = {
        {"volume-" + swapped, nullptr, moved, ""},  // Its earlier mark is adopted, then cleared.
        {"volume-" + moved + "_mimage_0", "moving", swapped, "moving"},
        {"volume-" + plain, "syncing", plain, "syncing"},
        {"volume-" + left, "moving", left, ""},
    };
    cloud.change([&](auto& world) {
        world.volumes = {{.id = moved,
                          .host = "h@lvm#p",
                          .name_id = swapped,
                          .metadata = {{"lv_status", "mirroring"}}},
                         {.id = swapped, .host = "h@lvm#p", .name_id = moved},
                         {.id = plain, .host = "h@lvm#p"},
                         {.id = left, .host = "h@other#p"}};
    });
    Json reports{{{"lv_name", "volume-" + unlisted}, {"lv_status", "moving"}}};
    for (const Lv& lv : lvs) {
        reports.push_back({{"lv_name", lv.name}, {"lv_status", lv.status}});
    }
    const VolumeBackend row = add_row("lvm");
    VolumeBackendManager::update_one(row, {set(&VolumeBackend::logical_volumes, reports)});
    VolumeStates states;

    sync_volumes_states(cinder, states);
    sync_volumes_states(cinder, states);

    EXPECT_THAT(cloud.calls("/volumes/" + left), IsEmpty());
    for (const Lv& lv : lvs) {
        SCOPED_TRACE(lv.name);
        EXPECT_EQ(cinder.volumes.get(lv.volume).metadata["lv_status"], lv.metadata);
    }
    EXPECT_THAT(cloud.calls("/volumes/" + unlisted),
                ElementsAre(StartsWith("POST"), StartsWith("POST")));
    EXPECT_THAT(log.errors(), SizeIs(2));
    EXPECT_THAT(cloud.calls("/volumes/detail"), SizeIs(2));

    // Nothing is written where it is not known whose a logical volume is.
    cloud.fail("/volumes/detail");
    std::size_t earlier = cloud.calls("/volume/").size();
    EXPECT_THROW(sync_volumes_states(cinder, states), kestro_client::CinderClientErr);
    EXPECT_EQ(cloud.calls("/volume/").size(), earlier + 1);
    cloud.stop_failing();

    const Json others{{{"lv_name", "root"}, {"lv_status", "moving"}}};
    VolumeBackendManager::update_one(row, {set(&VolumeBackend::logical_volumes, others)});
    earlier = cloud.calls("/volume/").size();
    sync_volumes_states(cinder, states);
    EXPECT_EQ(cloud.calls("/volume/").size(), earlier);
}

TEST_F(StorageSyncer, TheLoopOutlivesEveryOutageAndDeletesNothingInOne) {
    add_row("kept");
    cloud.change([](auto& world) { world.pools = {pool("h@other", "agent")}; });
    const std::string database_file = settings.DB.NAME;
    const auto use_database = [&](const std::string& file) {
        settings.DB.NAME = file;
        reset_db_engine();
    };
    const std::function<void()> before_pass[] = {
        [&] { cloud.fail("/identity", 503, 1); },
        [&] { cloud.fail("get_pools", 503, 1); },
        [&] { settings.RABBIT_QUEUES.PORT = support::unused_port(); },
        [&] { use_database(database_file + "/no-folder"); },
        [&] { throw toolkit::KeyboardInterrupt(); },
    };
    support::FakeClock clock;
    clock.on_sleep = [&](Seconds) { before_pass[clock.sleeps().size() - 1](); };

    EXPECT_THROW(start_worker(), toolkit::KeyboardInterrupt);

    EXPECT_THAT(clock.sleeps(), Each(30));
    EXPECT_THAT(log.errors(), ElementsAre(StartsWith("Could not connect to Keystone service: "),
                                          StartsWith("Could not connect to Cinder service: "),
                                          StartsWith("Message broker"),
                                          StartsWith("Could not connect to database: ")));
    use_database(database_file);
    EXPECT_EQ(rows().size(), 1);
}

}  // namespace
}  // namespace kestro_dravik::workers::storage_syncer
