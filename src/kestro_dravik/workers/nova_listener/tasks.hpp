#pragma once

#include <string>

#include "kestro_dravik/workers/celery_app.hpp"

namespace kestro_dravik::workers::nova_listener {

struct UpdateServerMetadata {
    std::string server_id;

    Signature signature() { return {.required = {{"server_id", &server_id}}}; }
};

inline constexpr Task<UpdateServerMetadata> update_server_metadata{
    "kestro_dravik.workers.nova_listener.tasks.update_server_metadata"};

}  // namespace kestro_dravik::workers::nova_listener
