#include "kestro_dravik/db/models/audit.hpp"

namespace kestro_dravik {

const sql::Table<Audit>& Audit::table() {
    static const auto table = timestamped_table<Audit>("audits", {});
    return table;
}

}  // namespace kestro_dravik
