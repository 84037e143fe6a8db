// The background tasks that act on the servers of nodes, for those who queue them.
#pragma once

#include <string>

#include "kestro_client/os_clients/session.hpp"
#include "kestro_dravik/workers/celery_app.hpp"

namespace kestro_dravik::node {

struct ServerRecovery {
    std::string server_id;
    kestro_client::TaskIdentity caller;

    workers::Signature signature();
};

// Has the compute service take the server for active and idle, whatever it was stuck in, and
// hard-reboots it.
inline constexpr workers::Task<ServerRecovery> recover_server{
    "kestro_dravik.node.tasks.recover_server"};

// The body of recover_server, which journals its outcome as "dravik.recover_server" under the
// caller's global request id. The compute service's errors pass.
void run_server_recovery(const ServerRecovery& recovery, const kestro_client::Session& caller);

}  // namespace kestro_dravik::node
