// The node syncer: it keeps the nodes in step with the compute service's hypervisors, and their
// stored power states with their devices. What fails for one node is logged and spares the others;
// an outage of the database, the identity service or the compute service is thrown.
#pragma once

#include <map>
#include <string>

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/common.hpp"

namespace kestro_dravik::workers::nodes_sync {

// What one pass leaves to the next.
struct Listings {
    // Of the hypervisors left out, by id: since when, by the monotonic clock::uptime().
    std::map<std::string, Seconds> absences;
    std::map<std::string, std::string> compute_hosts;  // Of the hypervisors listed, by id.
};

// Follows a hypervisor that is renamed: by its id, or, where it comes back with a new id, by the
// host of its compute service to the node of a hypervisor of that host that is no longer listed.
// Gives each other new hypervisor a node, taking over one of its name, and deletes the nodes of the
// hypervisors that no list has shown for MISSING_HYPERVISOR_GRACE: a cell that does not answer
// leaves its hosts out, and their nodes' links and history would be lost.
void sync(const kestro_client::NovaClient& nova_client, Listings& listings);

// A node whose device cannot be read has no state.
void update_power_states();

// Does both, again and again, until it is interrupted.
[[noreturn]] void start_worker();

}  // namespace kestro_dravik::workers::nodes_sync
