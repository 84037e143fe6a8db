#pragma once

#include <string>

#include "kestro_dravik/workers/celery_app.hpp"

namespace kestro_dravik::workers::nova_listener {

struct UpdateServerMetadata {
    std::string server_id;

    Signature signature() { return {.required = {{"server_id", &server_id}}}; }
};

// Marking a server again does no harm, and losing the mark leaves it on its old node.
inline constexpr Task<UpdateServerMetadata> update_server_metadata{
    "kestro_dravik.workers.nova_listener.tasks.update_server_metadata", Acknowledge::after_running};

}  // namespace kestro_dravik::workers::nova_listener
