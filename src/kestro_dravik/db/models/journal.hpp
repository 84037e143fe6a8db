#pragma once

#include <optional>
#include <string>

#include "kestro_dravik/db/models/base.hpp"

namespace kestro_dravik {

// One thing that was done to a node, or tried. It stays when the node is deleted.
struct JournalEntry : BaseTimestampModel<JournalEntry> {
    Id object_id = 0;
    std::string action;
    std::optional<std::string> user_name;
    std::optional<std::string> global_request_id;
    std::optional<std::string> request_id;
    std::optional<std::string> message;
    bool success = true;

    static constexpr bool is_dated_by_database = true;  // Its age tells others what was done.
    static const sql::Table<JournalEntry>& table();
};

}  // namespace kestro_dravik
