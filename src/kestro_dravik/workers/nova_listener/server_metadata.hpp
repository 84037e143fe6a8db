// The body of the task `update_server_metadata`.
#pragma once

#include "kestro_dravik/workers/nova_listener/tasks.hpp"

namespace kestro_dravik::workers::nova_listener {

inline constexpr const char* NODE_ID_KEY = "dravik_node_id";

// Makes that key of the server's metadata the id of the node on which it runs. A server that is
// gone or on no known node is no error; those of the database and the cloud's clients pass.
void mark_server_with_its_node(const UpdateServerMetadata& task);

}  // namespace kestro_dravik::workers::nova_listener
