// The service that watches the hypervisors and has each change between up and down handled. What
// it has seen lives in memory; what it has done about a failure is stored, for any tracker to
// carry on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/settings.hpp"
#include "kestro_dravik/workers/nodes_tracker/mutex.hpp"

namespace kestro_dravik::nodes_tracker {

class NodeAvailabilityTracker {
public:
    // One pass. After an error of the database or of a service, the next one goes on from there.
    // A tracker that does not hold the lease follows the hypervisors but acts on nothing; the one
    // that holds it carries every stored handling on that none of its own changes has pending.
    void track();

private:
    void notify(const kestro_client::Hypervisor& hypervisor, bool acts);
    bool is_active();
    void take_up_stored_handlings(bool acts);

    std::optional<bool> was_active_;  // Held the lease at the last pass.
    kestro_client::NovaClient nova_client_ = kestro_client::get_admin_nova_client(CONF());
    std::unordered_map<std::string, std::string_view> hypervisor_states_;  // As last seen.
    MutexObject mutex_;
};

// Makes a pass every `loop_time` until it is interrupted. No error ends it, because a tracker
// that starts anew would not handle the hosts that are down by then.
[[noreturn]] void start_worker();

}  // namespace kestro_dravik::nodes_tracker
