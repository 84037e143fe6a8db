#include "kestro_dravik/sds/helpers.hpp"

#include <utility>

#include "kestro_dravik/core/i18.hpp"

namespace kestro_dravik::sds {

std::int64_t calc_disks_amount(std::int64_t useful_space, std::int64_t num_replicas,
                               std::int64_t disk_size) {
    if (disk_size <= 0 || !std::in_range<std::int32_t>(useful_space)) {
        throw ValueError(_("Useful space or disk size is out of range"));
    }
    const std::int64_t space = useful_space * num_replicas;
    return space / disk_size + (space % disk_size > 0 ? 1 : 0);
}

}  // namespace kestro_dravik::sds
