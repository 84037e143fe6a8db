// The bodies of the storage cluster's tasks. A record changes only after its script has succeeded.
// Each throws StorageError, or NoResultFound for a block that is gone.
#pragma once

#include "kestro_dravik/sds/tasks.hpp"

namespace kestro_dravik::sds {

// Stores the pool's key. Does nothing for a block that has one.
void create_pool(const PoolCreation& task);

// Adds the disks that the pool still lacks for the space, so a repetition adds none.
void grow_pool(const PoolGrowth& task);

void set_up_host(const HostConfiguration& task);

}  // namespace kestro_dravik::sds
