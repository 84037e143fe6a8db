#include "kestro_dravik/sds/manager.hpp"

#include "kestro_dravik/sds/helpers.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::sds {

Bucket StorageManager::get_bucket(const Storage& storage) {
    return {storage.storage_host, storage.storage_host_port, storage.bucket_name};
}

Json StorageManager::get_osd(const Storage& storage) {
    return StorageScriptManager::get_osd(get_bucket(storage));
}

bool StorageManager::remove_if_empty(const Storage& storage) {
    sql::Transaction transaction(get_db_session());
    // Else a block made between the test and the removal would be removed too, and its key lost.
    lock(storage);
    if (BlockManager::exists(col(&Block::storage_id) == storage.id)) {
        return false;
    }
    remove(storage);
    transaction.commit();
    return true;
}

std::int64_t BlockManager::disks_to_add(const Block& block, std::int64_t useful_space) {
    if (useful_space <= block.useful_space) {
        return 0;
    }
    const std::int64_t disk_size = StorageManager::get_instance(block.storage_id).disk_size;
    return calc_disks_amount(useful_space, block.num_replicas, disk_size) -
           calc_disks_amount(block.useful_space, block.num_replicas, disk_size);
}

}  // namespace kestro_dravik::sds
