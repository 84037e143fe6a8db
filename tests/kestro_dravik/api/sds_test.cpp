#include "kestro_dravik/core/db.hpp"
#include "support/api.hpp"
#include "support/fake_cluster.hpp"
#include "support/queued_tasks.hpp"

namespace {

using namespace testing;
using support::Answers;
using support::Refuses;
using toolkit::Json;

constexpr const char* cluster_failure = "Unable to perform action on the storage.";

struct SdsRoutes : support::ApiTest {
    support::ApiAnswer add_storage(const Json& changes = Json::object()) const {
        Json storage = support::FakeCluster::storage();
        storage.update(changes);
        return admin.post("/sds-storages/", Json{{"storage", storage}});
    }

    support::ApiAnswer add_block(const Json& changes = Json::object()) const {
        Json block{
            {"block_name", "b"}, {"storage_id", 1}, {"num_replicas", 2}, {"useful_space", 100}};
        block.update(changes);
        return admin.post("/sds-blocks/", Json{{"block", block}});
    }

    support::FakeCluster cluster{settings};
    support::QueuedTasks tasks{settings};
};

TEST_F(SdsRoutes, TheFeatureComesFirstAndOnlyTheCountOfBlocksIsForEveryone) {
    const Json new_storage{{"storage", support::FakeCluster::storage()}};
    const std::tuple<const char*, const char*, Json> routes[] = {
        {"GET", "/sds-storages/", {}},
        {"GET", "/sds-storages/count", {}},
        {"GET", "/sds-storages/1", {}},
        {"GET", "/sds-storages/1/osd", {}},
        {"POST", "/sds-storages/", new_storage},
        {"PUT", "/sds-storages/1", {{"storage", Json::object()}}},
        {"DELETE", "/sds-storages/1", {}},
        {"GET", "/sds-blocks/", {}},
        {"GET", "/sds-blocks/1", {}},
        {"POST", "/sds-blocks/", {}},
        {"PUT", "/sds-blocks/1", {}},
        {"DELETE", "/sds-blocks/1", {}},
        {"POST", "/sds-blocks/1/actions/configure", {}},
    };
    const auto switched_off = Refuses(400, HasSubstr("ENABLE_CEPH_INTEGRATION"));
    for (const auto& [method, path, body] : routes) {
        settings.ENABLE_CEPH_INTEGRATION = false;
        EXPECT_THAT(user.call(method, path), switched_off) << method << path;
        settings.ENABLE_CEPH_INTEGRATION = true;
        EXPECT_THAT(user.call(method, path, body), Refuses(403)) << method << path;
    }
    EXPECT_THAT(user.get("/sds-blocks/count"), Answers(200, R"({"count": 0})"));
    settings.ENABLE_CEPH_INTEGRATION = false;
    EXPECT_THAT(user.get("/sds-blocks/count"), switched_off);
}

TEST_F(SdsRoutes, AStorageIsWrittenOnlyIfItsClusterAnswers) {
    const Json first = add_storage()["storage"];
    EXPECT_EQ(add_storage({{"storage_name", "second"}}).status, 201);
    EXPECT_EQ(
        admin.put("/sds-storages/2", R"({"storage": {"storage_host_port": 7}})")["storage"].at(
            "storage_host_port"),
        7);
    EXPECT_THAT(cluster.runs().back(), ElementsAre("cluster", "--command", "check", "--rest-addr",
                                                   "ceph", "--rest-port", "7"));

    EXPECT_THAT(add_storage({{"public_network", "x"}}),
                Refuses(400, StartsWith("Failed to create storage: ")));
    EXPECT_THAT(admin.put("/sds-storages/1", R"({"storage": {"public_network": "x"}})"),
                Refuses(400, StartsWith("Failed to update storage: ")));
    cluster.behave("exit 1");
    EXPECT_THAT(add_storage(), Refuses(400, cluster_failure));
    EXPECT_THAT(admin.put("/sds-storages/1", R"({"storage": {"description": "d"}})"),
                Refuses(400, cluster_failure));

    EXPECT_EQ(admin.get("/sds-storages/1")["storage"], first);
    EXPECT_EQ(admin.get("/sds-storages/?limit=1")["storages"], Json::array({first}));
    EXPECT_EQ(admin.get("/sds-storages/count?limit=1")["count"], 2);
    EXPECT_EQ(admin.get("/sds-storages/count?storage_name=second")["count"], 1);
}

TEST_F(SdsRoutes, TheOsdReportHasThreeReplicas) {
    add_storage();
    cluster.behave("echo '[[1], [2], []]'");
    EXPECT_THAT(admin.get("/sds-storages/1/osd"),
                Answers(200, R"({"osd": {"replica1": [1], "replica2": [2], "replica3": []}})"));
    for (const char* const bad_report : {"echo '[[1], [2]]'", "echo x", "printf '\\377'"}) {
        cluster.behave(bad_report);
        EXPECT_THAT(admin.get("/sds-storages/1/osd"), Refuses(400, cluster_failure)) << bad_report;
    }
}

TEST_F(SdsRoutes, AStorageOutlivesItsBlocks) {
    add_storage();
    add_block();

    EXPECT_THAT(admin.remove("/sds-storages/1"), Refuses(400, HasSubstr("There are blocks")));
    EXPECT_THAT(admin.remove("/sds-blocks/1"), Answers(204));
    EXPECT_THAT(admin.remove("/sds-storages/1"), Answers(204));

    EXPECT_THAT(admin.get("/sds-blocks/1"), Refuses(404, "Couldn't find block with id '1'."));
    EXPECT_THAT(admin.get("/sds-storages/1"),
                Refuses(404, R"(Unable to find storage with id "1".)"));
    EXPECT_THAT(admin.remove("/sds-storages/x"),
                Refuses(404, "Couldn't find storage with id 'x'."));
}

TEST_F(SdsRoutes, OnlyABlockThatIsWrittenGetsTasks) {
    add_storage();
    const std::string uuid = "0b1f6c1e-5d2a-4c57-9a43-7e1d2f3a4b5c";
    const char* host = R"({"host": "node-1", "mode": "compute"})";

    EXPECT_EQ(add_block({{"uuid", uuid}})["block"].at("uuid"), uuid);
    EXPECT_THAT(add_block({{"uuid", ""}})["block"].at("uuid").get<std::string>(), SizeIs(36));
    EXPECT_THAT(add_block({{"storage_id", 9}}), Refuses(400, "Couldn't create block."));
    EXPECT_THAT(admin.post("/sds-blocks/2/actions/configure", host), Answers(202));
    EXPECT_THAT(admin.post("/sds-blocks/3/actions/configure", host), Refuses(404));

    EXPECT_THAT(admin.get("/sds-blocks/?uuid=" + uuid)["blocks"], SizeIs(1));
    EXPECT_EQ(tasks.take(), Json::parse(R"([
        ["kestro_dravik.sds.tasks.create_pool_for_block", [1], {}],
        ["kestro_dravik.sds.tasks.create_pool_for_block", [2], {}],
        ["kestro_dravik.sds.tasks.configure_host", ["2", "node-1", "compute"], {}]])"));
}

TEST_F(SdsRoutes, GrowthIsQueuedOnlyIfItNeedsDisksAndTheRestIsWritten) {
    add_storage();
    add_block();
    tasks.take();
    const auto update = [&](const Json& block) {
        return admin.put("/sds-blocks/1", Json{{"block", block}});
    };

    EXPECT_EQ(update({{"useful_space", 150}})["block"].at("useful_space"), 150);
    EXPECT_THAT(update({{"useful_space", 149}}), Refuses(400, HasSubstr("can't be decreased")));
    EXPECT_THAT(update({{"useful_space", 1L << 40}}), Refuses(400, HasSubstr("out of range")));
    const Json grown = update({{"useful_space", 200}, {"description", "d"}})["block"];
    kestro_dravik::get_db_session().execute(
        {"CREATE TRIGGER frozen BEFORE UPDATE ON sds_blocks BEGIN SELECT RAISE(FAIL, 'no'); END"});
    EXPECT_THAT(update({{"useful_space", 900}, {"description", "e"}}),
                Refuses(400, "Couldn't update block."));

    EXPECT_EQ(grown.at("useful_space"), 150);
    EXPECT_EQ(grown.at("description"), "d");
    EXPECT_EQ(tasks.take(),
              Json::parse(R"([["kestro_dravik.sds.tasks.allocate_block_pool", [1, 1, 200], {}]])"));
}

}  // namespace
