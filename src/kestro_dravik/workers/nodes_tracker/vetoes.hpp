// The two checks that may keep a host that is down from being handled. Each vetoes by throwing
// HandlerCheckError; errors of the database and of the compute service pass.
#pragma once

#include <optional>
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

// Reads the host's status files as the first of the reads between which it may show life. Runs
// when the host is seen down, and fails for nothing.
void read_status_files(const std::string& hostname);

// Vetoes if the host has written to an availability storage, since it was seen down, that its
// instances run: if a status file has changed between two of our reads. It may block for as long
// as EXTRA_AVAILABILITY_CHECK says.
void validate_on_down_handler(const std::string& hostname, const PendingChange& change);

// What a host says of itself in its status file.
struct HostStatus {
    clock::Time last_updated;  // By the host's clock, which may differ from ours.
    double running_share;      // Of its instances, in percent.
};

// Nothing for the document null. Throws ValueError for a document that cannot be judged.
std::optional<HostStatus> parse_status(std::string_view document);

}  // namespace kestro_dravik::nodes_tracker
