// The background task of the application layer, for those who queue it. applayer/actions.hpp says
// what it does.
#pragma once

#include <optional>
#include <string>

#include "kestro_client/os_clients/session.hpp"
#include "kestro_dravik/common.hpp"
#include "kestro_dravik/workers/celery_app.hpp"

namespace kestro_dravik::applayer {

// The worker reads the credentials from the project, so that no message on the broker holds them.
struct ImageLoad {
    std::string project_id;  // Which need not be the caller's.
    std::string url;
    std::optional<std::string> username;  // These two only in tasks queued by older versions.
    std::optional<Secret> password;
    kestro_client::TaskIdentity caller;

    workers::Signature signature() {
        return {{{"project_id", &project_id}, {"url", &url}},
                {{"username", &username},
                 {"password", &password},
                 {"global_request_id", &caller.global_request_id},
                 {"trust_id", &caller.trust_id},
                 {"token", &caller.token}}};
    }
};

inline constexpr workers::Task<ImageLoad> load_images{"kestro_dravik.applayer.tasks.load_images"};

}  // namespace kestro_dravik::applayer
