#pragma once

#include <cstdint>

namespace kestro_dravik::sds {

// The number of disks that hold all replicas of a block. Throws ValueError if `disk_size` is not
// positive or the number is too large to count.
std::int64_t calc_disks_amount(std::int64_t useful_space, std::int64_t num_replicas,
                               std::int64_t disk_size);

}  // namespace kestro_dravik::sds
