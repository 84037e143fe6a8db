#include "kestro_dravik/sds/actions.hpp"

#include "kestro_dravik/sds/helpers.hpp"
#include "kestro_dravik/sds/manager.hpp"
#include "toolkit/json.hpp"
#include "toolkit/sql/named_lock.hpp"

namespace kestro_dravik::sds {
namespace {

constexpr Logger logger{"kestro_dravik.sds.actions"};

// Each change of a pool must start from what the one before has recorded, on whichever worker.
// The lock is confirmed before each change, and what the cluster did is then recorded even if the
// lock has gone meanwhile: the next holder would otherwise do it again.
sql::NamedLock lock_pool(Id block_id) {
    return {*get_db_engine(), format("sds_block {}", block_id)};
}

Block get_block_with_pool(Id block_id) {
    Block block = BlockManager::get_instance(block_id);
    if (block.auth_key.is_null()) {
        throw StorageError(format("{} has no key: its pool has not been created.", block));
    }
    return block;
}

}  // namespace

void create_pool(const PoolCreation& task) {
    const auto lock = lock_pool(task.block_id);
    const Block block = BlockManager::get_instance(task.block_id);
    if (!block.auth_key.is_null()) {
        return;
    }
    database_cipher();  // Without it the pool would be made and its key lost.
    const Storage storage = StorageManager::get_instance(block.storage_id);
    const auto disks = calc_disks_amount(block.useful_space, block.num_replicas, storage.disk_size);
    lock.require_held();
    const Secret key = StorageScriptManager::create_pool(
        StorageManager::get_bucket(storage), block.num_replicas, disks, block.block_name);
    BlockManager::update_one(block, {set(&Block::auth_key, key.reveal())});
    logger.info("Created the pool of {} on {} disks", block, disks);
}

void grow_pool(const PoolGrowth& task) {
    const auto lock = lock_pool(task.block_id);
    const Block block = get_block_with_pool(task.block_id);
    if (task.useful_space <= block.useful_space) {
        return;
    }
    lock.require_held();
    if (const auto disks = BlockManager::disks_to_add(block, task.useful_space); disks > 0) {
        const Storage storage = StorageManager::get_instance(block.storage_id);
        StorageScriptManager::add_to_pool(StorageManager::get_bucket(storage), disks,
                                          block.block_name, block.auth_key.reveal().value());
    }
    BlockManager::update_one(block, {set(&Block::useful_space, task.useful_space)});
    logger.info("Grew {} to {} GB", block, task.useful_space);
}

void set_up_host(const HostConfiguration& task) {
    const Block block = get_block_with_pool(text::parse_integer(task.block_id).value_or(0));
    const Storage storage = StorageManager::get_instance(block.storage_id);
    StorageScriptManager::configure_node(
        {.mode = task.mode,
         .cluster_name = storage.cluster_name,
         .auth_key = block.auth_key.reveal().value(),
         .uuid = block.uuid,
         .block_id = block.id,
         .monitor_hosts = text::join(storage.monitor_hosts.value(), ","),
         .public_network = storage.public_network,
         .ceph_cluster_id = storage.ceph_cluster_id,
         .host = task.host});
    logger.info("Configured {} for {}", task.host, block);
}

}  // namespace kestro_dravik::sds
