// The journal of what has been done to the nodes: a row and an INFO line for each action.
#pragma once

#include <functional>

#include "kestro_client/helpers/request_id.hpp"
#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/journal.hpp"

namespace kestro_dravik {

class JournalManager : public BaseDBManager<JournalManager, JournalEntry> {};

// Writes the row before the caller goes on to report its outcome. While the database is away it is
// tried again, for up to JOURNAL_WRITE_TIMEOUT; a row that still cannot be written is one ERROR
// line that holds all of it, and stops neither a power action nor a recovery.
void log_node_action(const JournalEntry& entry);

// The same, for a row whose object is found in the database too, which may be away as well.
void log_node_action(JournalEntry entry, const std::function<Id()>& object_id);

using kestro_client::generate_request_id;

}  // namespace kestro_dravik
