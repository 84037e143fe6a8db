#include "kestro_dravik/sds/actions.hpp"

#include <future>

#include "kestro_dravik/core/json_changes.hpp"
#include "kestro_dravik/sds/manager.hpp"
#include "support/database.hpp"
#include "support/fake_cluster.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::sds {
namespace {

using namespace testing;

struct PoolTasks : support::EveryBackendTest {
    Block stored() const { return BlockManager::get_instance(block.id); }

    support::FakeCluster cluster{settings};
    Storage storage = StorageManager::create(record_from_json<Storage>(cluster.storage()));
    Block block = BlockManager::create({.block_name = "b",
                                        .storage_id = storage.id,
                                        .num_replicas = 2,
                                        .useful_space = 100,
                                        .uuid = Block::get_uuid()});
};
ON_EVERY_BACKEND(PoolTasks);

TEST_P(PoolTasks, RequestsThatOverlapTakeEachDiskOnce) {
    cluster.behave("sleep 0.1; echo key");
    create_pool({block.id});
    create_pool({block.id});

    std::vector<std::future<void>> requests;
    for (const int space : {200, 200, 250, 600, 600}) {
        requests.push_back(
            std::async(std::launch::async, grow_pool, PoolGrowth{block.id, 1, space}));
    }
    std::ranges::for_each(requests, &std::future<void>::get);

    int disks = 0;
    for (const auto& run : cluster.runs()) {
        disks += std::stoi(*std::next(std::ranges::find(run, "--disk-num")));
    }
    EXPECT_EQ(disks, 4);
    EXPECT_EQ(stored().useful_space, 600);
}

TEST_P(PoolTasks, NothingRunsWithoutAKeyOrTheMeansToStoreOne) {
    const auto no_key = support::Raises<StorageError>(HasSubstr("has no key"));
    settings.CONTROLLER_PASSWORD_KEY = "";

    EXPECT_THROW(create_pool({block.id}), kestro_client::EncryptionError);
    EXPECT_THAT([&] { grow_pool({block.id, 1, 200}); }, no_key);
    EXPECT_THAT([&] { set_up_host({format("{}", block.id), "node-1", "compute"}); }, no_key);
    EXPECT_THAT(cluster.runs(), IsEmpty());
}

}  // namespace
}  // namespace kestro_dravik::sds
