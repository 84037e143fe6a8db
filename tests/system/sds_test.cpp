// A block's life through the real API, broker and worker.
#include "support/api.hpp"
#include "support/fake_cluster.hpp"
#include "support/queued_tasks.hpp"

namespace {

using namespace testing;
using toolkit::Json;

struct StorageCluster : support::DatabaseTest {
    support::ApiAnswer post_block(const std::string& name, int useful_space = 100) const {
        const Json block{{"block_name", name},
                         {"storage_id", 1},
                         {"num_replicas", 2},
                         {"useful_space", useful_space}};
        return admin.post("/sds-blocks/", Json{{"block", block}});
    }

    Json add_block(const std::string& name) const { return post_block(name)["block"]; }

    Json stored(int id) const { return admin.get(toolkit::format("/sds-blocks/{}", id))["block"]; }

    support::FakeCloud cloud{settings};
    support::FakeCluster cluster{settings};
    support::QueuedTasks tasks{settings};
    support::RunningApi api{{"--debug"}};
    support::RunningProgram worker{{"kestro-dravik-worker", "--debug"}};
    support::ApiClient admin = api.client(cloud.issue_token({}));
};

TEST_F(StorageCluster, ABlockIsMadeGrownAndGivenToAHostAndFailuresChangeNothing) {
    const std::string name = R"(a 'b' "c"; $(exit 1) d/e)";
    const char* growth = R"({"block": {"useful_space": 400}})";
    admin.post("/sds-storages/", Json{{"storage", support::FakeCluster::storage()}});

    for (const int useful_space : {0, -1}) {
        EXPECT_THAT(post_block("empty", useful_space), support::Refuses(400));
    }
    EXPECT_THAT(admin.get("/sds-blocks/")["blocks"], IsEmpty());

    cluster.behave("echo made; echo the-key; echo");
    const std::string uuid = add_block(name).at("uuid");
    ASSERT_TRUE(worker.logs("Created the pool"));
    const Json created = stored(1);
    EXPECT_EQ(created.at("auth_key"), "the-key");

    cluster.behave("echo no disks; exit 1");
    admin.put("/sds-blocks/1", growth);
    ASSERT_TRUE(worker.logs("Error during execution of script."));
    EXPECT_EQ(stored(1), created);

    cluster.behave(R"(echo "$@")");
    admin.put("/sds-blocks/1", growth);
    ASSERT_TRUE(worker.logs("Grew"));
    EXPECT_EQ(stored(1).at("useful_space"), 400);
    EXPECT_THAT(cluster.runs().back(), ElementsAre("cluster", "--command", "ap", "--rest-addr",
                                                   "ceph", "--rest-port", "5000", "--disk-num", "2",
                                                   "--username", name, "--base-bucket", "root"));

    admin.post("/sds-blocks/1/actions/configure", R"({"host": "node-1", "mode": "compute"})");
    ASSERT_TRUE(worker.logs("Configured node-1"));
    EXPECT_THAT(
        cluster.runs().back(),
        ElementsAre("node", "-m", "compute", "-c", "east", "-k", "the-key", "-rsu", uuid, "-u", "1",
                    "-chm", "m1,m2", "-chp", "10.0.0.0/24", "-chf",
                    support::FakeCluster::storage().at("ceph_cluster_id").get<std::string>(), "-a",
                    "node-1"));

    cluster.behave("echo half made; echo the-key; exit 1");
    const Json unmade = add_block("second");
    ASSERT_TRUE(worker.logs("half made"));
    cluster.behave("echo; echo ' '");
    const Json keyless = add_block("third");
    ASSERT_TRUE(worker.logs("The storage script printed no key."));
    EXPECT_EQ(worker.stop(), 0);
    EXPECT_EQ(stored(2), unmade);
    EXPECT_EQ(stored(3), keyless);
    EXPECT_THAT(worker.log() + api.log(), Not(HasSubstr("the-key")));
}

}  // namespace
