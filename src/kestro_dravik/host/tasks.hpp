// The background tasks that act on compute hosts, for those who queue them. host/actions.hpp says
// what each does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_client/os_clients/session.hpp"
#include "kestro_dravik/workers/celery_app.hpp"

namespace kestro_dravik::host {

using kestro_client::TaskIdentity;

// What may be done to the servers that run on a host which is about to lose its power.
struct Clearing {
    bool allow_off_vm = false;
    bool allow_evacuate = false;
};

struct Evacuation {
    std::string host_name;
    TaskIdentity caller;

    workers::Signature signature();
};

struct Shutdown {
    std::string host_name;
    TaskIdentity caller;
    Clearing clearing;

    workers::Signature signature();
};

struct Restart {
    std::vector<std::string> host_names;
    TaskIdentity caller;
    Clearing clearing;
    bool in_sequence = false;

    workers::Signature signature();
};

struct Decommission {
    std::string host_name;
    TaskIdentity caller;
    bool allow_live_migrate = false;
    bool allow_migrate = false;
    bool allow_evacuate = false;

    workers::Signature signature();
};

// How the routes lay each task out. The worker also reads the tasks that the tracker and earlier
// versions queued, which gave the subject, the token and the project by position and the rest by
// name.
inline const workers::Layout evacuation_by_operator{.by_position = 4, .by_name = {"trust_id"}};
inline const workers::Layout shutdown_by_operator{
    .by_position = 3,
    .by_name = {"allow_off_vm", "allow_evacuate", "global_request_id", "trust_id", "user_id"}};
inline const workers::Layout restart_by_operator{
    .by_position = 3,
    .by_name = {"allow_off_vm", "allow_evacuate", "in_sequence", "user_id", "user_name",
                "global_request_id", "trust_id"}};
inline const workers::Layout decommission_by_operator{
    .by_position = 3,
    .by_name = {"allow_live_migrate", "allow_migrate", "allow_evacuate", "global_request_id",
                "trust_id", "user_id"}};

// The tracker evacuates a failed host under the service's own token and project alone.
inline const workers::Layout evacuation_of_failed_host{.by_position = 1,
                                                       .by_name = {"token", "project_id"}};

inline constexpr workers::Task<Evacuation> evacuate_host{"kestro_dravik.host.tasks.evacuate_host",
                                                         workers::Acknowledge::after_running,
                                                         &evacuation_by_operator};
inline constexpr workers::Task<Shutdown> shut_down_host{"kestro_dravik.host.tasks.shut_down_host",
                                                        workers::Acknowledge::before_running,
                                                        &shutdown_by_operator};
inline constexpr workers::Task<Restart> reset_hosts{"kestro_dravik.host.tasks.reset_hosts",
                                                    workers::Acknowledge::before_running,
                                                    &restart_by_operator};
inline constexpr workers::Task<Decommission> decommission_host{
    "kestro_dravik.host.tasks.decommission_host", workers::Acknowledge::before_running,
    &decommission_by_operator};

}  // namespace kestro_dravik::host
