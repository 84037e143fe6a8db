// The two checks that may keep a host that is down from being handled. Each vetoes by throwing
// HandlerCheckError; errors of the database and of the compute service pass.
#pragma once

#include <string>

#include "kestro_dravik/workers/nodes_tracker/mutex.hpp"

namespace kestro_dravik::nodes_tracker {

// Vetoes a mass failure: more than MAX_DOWN_HOSTS are down, not counting the reserve.
void validate_on_down_handler_all();

// Vetoes if the host has written to an availability storage, since it was seen down, that its
// instances run. It may block for as long as EXTRA_AVAILABILITY_CHECK says.
void validate_on_down_handler(const std::string& hostname, const PendingChange& object_record);

}  // namespace kestro_dravik::nodes_tracker
