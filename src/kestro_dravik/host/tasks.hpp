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

inline constexpr workers::Task<Evacuation> evacuate_host{"kestro_dravik.host.tasks.evacuate_host",
                                                         workers::Acknowledge::after_running};
inline constexpr workers::Task<Shutdown> shut_down_host{"kestro_dravik.host.tasks.shut_down_host"};
inline constexpr workers::Task<Restart> reset_hosts{"kestro_dravik.host.tasks.reset_hosts"};
inline constexpr workers::Task<Decommission> decommission_host{
    "kestro_dravik.host.tasks.decommission_host"};

}  // namespace kestro_dravik::host
