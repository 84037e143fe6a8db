#include "kestro_dravik/db/models/journal.hpp"

namespace kestro_dravik {

// clang-format off
const sql::Table<JournalEntry>& JournalEntry::table() {
    static const auto table = timestamped_table<JournalEntry>("journal", {
        {"object_id", &JournalEntry::object_id},
        {"action", &JournalEntry::action},
        {"user_name", &JournalEntry::user_name},
        {"global_request_id", &JournalEntry::global_request_id},
        {"request_id", &JournalEntry::request_id},
        {"message", &JournalEntry::message},
        {"success", &JournalEntry::success},
    });
    return table;
}
// clang-format on

}  // namespace kestro_dravik
