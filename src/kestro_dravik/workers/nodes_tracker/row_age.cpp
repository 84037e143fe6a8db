#include "kestro_dravik/workers/nodes_tracker/row_age.hpp"

#include <algorithm>

#include "kestro_dravik/core/db.hpp"

namespace kestro_dravik::nodes_tracker {

RowAges::Age RowAges::of(const std::string& place, Id row, clock::Time created_at) {
    Read& read = reads_[place];
    const bool is_first_read = read.row != row || read.created_at != created_at;
    if (is_first_read) {
        read = {.row = row,
                .created_at = created_at,
                .read_at = clock::uptime(),
                .age_then = std::max(Seconds(database_now() - created_at), Seconds(0))};
    }
    return {.age = read.age_then + (clock::uptime() - read.read_at),
            .is_first_read = is_first_read};
}

}  // namespace kestro_dravik::nodes_tracker
