// The bodies of the host tasks. Each acts for its caller on the servers of all projects, waits for
// its results, and journals how it ended. A failure is then thrown: one of host/exceptions.hpp, or
// the error of the cloud, the database or the power device.
#pragma once

#include "kestro_dravik/host/tasks.hpp"

namespace kestro_dravik::host {

using kestro_client::Session;

// Rebuilds the servers of a host that is down on other hosts. Safe to repeat.
void run_evacuation(const Evacuation& order, const Session& session);

// Clears the host of running servers, switches it off, and sees that it goes down.
void run_shutdown(const Shutdown& order, const Session& session);

// Clears each host likewise, resets it, waits for it, and starts the servers that it stopped. In
// sequence, the first failure ends it; otherwise that is thrown once all hosts are done.
void run_restart(const Restart& order, const Session& session);

// Moves all servers off a host whose compute service is disabled, in the ways that are allowed.
void run_decommission(const Decommission& order, const Session& session);

}  // namespace kestro_dravik::host
