// The journal of what has been done to the nodes: a row and an INFO line for each action.
#pragma once

#include "kestro_client/helpers/request_id.hpp"
#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/journal.hpp"

namespace kestro_dravik {

class JournalManager : public BaseDBManager<JournalManager, JournalEntry> {};

// A row that cannot be written is only logged: that must not stop a power action or a recovery.
void log_node_action(const JournalEntry& entry);

using kestro_client::generate_request_id;

}  // namespace kestro_dravik
