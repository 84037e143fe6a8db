#pragma once

#include <cstdint>

namespace kestro_dravik::sds {

// The number of disks that hold all replicas of a block. Throws ValueError if `disk_size` is not
// positive, or for a space that could not be recorded once its disks had been taken.
std::int64_t calc_disks_amount(std::int64_t useful_space, std::int64_t num_replicas,
                               std::int64_t disk_size);

}  // namespace kestro_dravik::sds
