// The node syncer: it keeps the nodes in step with the compute service's hypervisors, and their
// stored power states with their devices. What fails for one node is logged and spares the others;
// an outage of the database, the identity service or the compute service is thrown.
#pragma once

#include <map>
#include <string>

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/common.hpp"

namespace kestro_dravik::workers::nodes_sync {

// The hypervisors that the lists have left out, by id, and since when.
using Absences = std::map<std::string, clock::Time>;

// Gives each new hypervisor a node, taking over one of its name, and deletes the nodes of the
// hypervisors that no list has shown for MISSING_HYPERVISOR_GRACE: a cell that does not answer
// leaves its hosts out, and their nodes' links and history would be lost.
void sync(const kestro_client::NovaClient& nova_client, Absences& absences);

// A node whose device cannot be read has no state.
void update_power_states();

// Does both, again and again, until it is interrupted.
[[noreturn]] void start_worker();

}  // namespace kestro_dravik::workers::nodes_sync
