#include "kestro_dravik/db/models/failure_handling.hpp"

namespace kestro_dravik {

// clang-format off
const sql::Table<FailureHandling>& FailureHandling::table() {
    static const auto table = timestamped_table<FailureHandling>("failure_handlings", {
        {"node_id", &FailureHandling::node_id},
        {"began_by", &FailureHandling::began_by},
        {"step", &FailureHandling::step},
        {"reset_at", &FailureHandling::reset_at},
        {"stopped_servers", &FailureHandling::stopped_servers},
        {"reserve_started_at", &FailureHandling::reserve_started_at},
        {"reserve_node", &FailureHandling::reserve_node},
    });
    return table;
}
// clang-format on

}  // namespace kestro_dravik
