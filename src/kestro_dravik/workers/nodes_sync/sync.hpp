// The node syncer: it keeps the nodes in step with the compute service's hypervisors, and their
// stored power states with their devices. What fails for one node is logged and spares the others;
// an outage of the database, the identity service or the compute service is thrown.
#pragma once

#include "kestro_client/os_clients/nova_client.hpp"

namespace kestro_dravik::workers::nodes_sync {

// Gives each new hypervisor a node, taking over one of its name, and deletes the nodes of the
// hypervisors that are no longer listed.
void sync(const kestro_client::NovaClient& nova_client);

// A node whose device cannot be read has no state.
void update_power_states();

// Does both, again and again, until it is interrupted.
[[noreturn]] void start_worker();

}  // namespace kestro_dravik::workers::nodes_sync
