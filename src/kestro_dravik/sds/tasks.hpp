// The work on a storage cluster that the task worker does. A record changes only after its script
// has succeeded. Each throws StorageError, or NoResultFound for a block that is gone.
#pragma once

#include <cstdint>
#include <string>

#include "kestro_dravik/db/models/base.hpp"

namespace kestro_dravik::sds {

// Stores the pool's key. Does nothing for a block that has one.
void create_pool_for_block(Id block_id);

// Adds the disks that the pool still lacks for that space, so a repetition adds none.
void allocate_block_pool(Id block_id, std::int64_t useful_space);

void configure_host(Id block_id, const std::string& host, const std::string& mode);

}  // namespace kestro_dravik::sds
