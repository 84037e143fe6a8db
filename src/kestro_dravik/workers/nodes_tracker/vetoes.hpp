// The two checks that may keep a host that is down from being handled. Each vetoes by throwing
// HandlerCheckError; errors of the database and of the compute service pass.
#pragma once

#include <string>
#include <string_view>

#include "kestro_dravik/workers/nodes_tracker/mutex.hpp"

namespace kestro_dravik::nodes_tracker {

// Vetoes a mass failure: more than MAX_DOWN_HOSTS are down, not counting the reserve.
void validate_on_down_handler_all();

// Vetoes if the host has written to an availability storage, since it was seen down, that its
// instances run. It may block for as long as EXTRA_AVAILABILITY_CHECK says.
void validate_on_down_handler(const std::string& hostname, const PendingChange& object_record);

// Whether the status that a host wrote is newer than `lost_at` and shows enough of its instances
// running. Throws ValueError for a document that cannot be judged.
bool status_shows_life(std::string_view document, clock::Time lost_at);

}  // namespace kestro_dravik::nodes_tracker
