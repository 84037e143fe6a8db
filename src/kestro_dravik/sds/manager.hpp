// The stored storage clusters and their blocks.
#pragma once

#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/sds.hpp"
#include "kestro_dravik/sds/script_manager.hpp"

namespace kestro_dravik::sds {

class StorageManager : public ValidatorMixin<BaseDBManager<StorageManager, Storage>> {
public:
    static Bucket get_bucket(const Storage& storage);

    // Asks the cluster. Throws StorageError.
    static Json get_osd(const Storage& storage);

    // False, with nothing removed, if the storage has blocks.
    static bool remove_if_empty(const Storage& storage);
};

class BlockManager : public ValidatorMixin<BaseDBManager<BlockManager, Block>> {
public:
    // How many more disks than it has now the block's pool needs for that space.
    static std::int64_t disks_to_add(const Block& block, std::int64_t useful_space);
};

}  // namespace kestro_dravik::sds
