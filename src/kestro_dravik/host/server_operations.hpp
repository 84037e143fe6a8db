// Doing one thing to many servers of a host: several at a time, each to its result, and on past
// those that fail.
#pragma once

#include <string>
#include <vector>

#include "kestro_client/os_clients/nova_client.hpp"

namespace kestro_dravik::host {

using kestro_client::NovaClient;
using kestro_client::Server;
using Servers = std::vector<Server>;

struct Failure {
    Server server;
    std::string reason;
};

using Failures = std::vector<Failure>;

// "<id> (<reason>), …"
std::string describe(const Failures& failures);

Servers servers_of(const Failures& failures);

// Whether it would be harmed by a loss of power, or may be about to get there.
bool is_running(const Server& server);

bool can_be_stopped(const Server& server);

// Each gives the servers for which it did not succeed; one that has been deleted meanwhile is none
// of them. A server leaves the host that its record names.
Failures evacuate(const NovaClient& nova, const Servers& servers);
Failures live_migrate(const NovaClient& nova, const Servers& servers);
Failures migrate(const NovaClient& nova, const Servers& servers);
Failures stop(const NovaClient& nova, const Servers& servers);
Failures start(const NovaClient& nova, const Servers& servers);

// Starts servers that lost their power while the compute service believed them to run.
Failures revive(const NovaClient& nova, const Servers& servers);

}  // namespace kestro_dravik::host
