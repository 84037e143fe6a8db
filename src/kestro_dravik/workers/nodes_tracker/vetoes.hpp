// The two checks that may keep a host that is down from being handled. Each vetoes by throwing
// HandlerCheckError; errors of the database and of the compute service pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/workers/nodes_tracker/mutex.hpp"

namespace kestro_dravik::nodes_tracker {

// The pause after each of the TIMEOUT_RESERV_NODE_UP reads by which the down handler waits for a
// reserve node that it has started; together, the time that such a node has to boot.
inline constexpr Seconds reserve_read_pause{60};
Seconds reserve_boot_time();

// The hypervisors that are down and have failed: those of nodes that are neither in the reserve,
// nor off on purpose, nor a reserve node that was started less than reserve_boot_time() ago.
// Hypervisors that have no node count.
std::vector<std::string> failed_hosts(const std::vector<kestro_client::Hypervisor>& hypervisors);

// Vetoes a mass failure: more than MAX_DOWN_HOSTS hosts have failed. The veto names them.
void validate_on_down_handler_all();

// Vetoes if the host has written to an availability storage, since it was seen down, that its
// instances run. It may block for as long as EXTRA_AVAILABILITY_CHECK says.
void validate_on_down_handler(const std::string& hostname, const PendingChange& object_record);

// Whether the status that a host wrote is newer than `lost_at` and shows enough of its instances
// running. Throws ValueError for a document that cannot be judged.
bool status_shows_life(std::string_view document, clock::Time lost_at);

}  // namespace kestro_dravik::nodes_tracker
