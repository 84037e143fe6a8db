#include "kestro_dravik/sds/helpers.hpp"

#include "kestro_dravik/core/i18.hpp"

namespace kestro_dravik::sds {

std::int64_t calc_disks_amount(std::int64_t useful_space, std::int64_t num_replicas,
                               std::int64_t disk_size) {
    std::int64_t space = 0;
    if (disk_size <= 0 || __builtin_mul_overflow(useful_space, num_replicas, &space)) {
        throw ValueError(_("The number of disks cannot be calculated"));
    }
    return space / disk_size + (space % disk_size > 0 ? 1 : 0);
}

}  // namespace kestro_dravik::sds
