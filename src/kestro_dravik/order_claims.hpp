// Who may carry out an order, decided in the database, since neither the hosts' clocks nor one
// process's memory can tell.
//
// An order that its sender gives up at the order's expiry, unless the worker has begun it by then:
// each claims the order before it acts, and the first claim stands, so an order that its sender
// has reported given up is never begun, and one that the worker has begun is never reported given
// up.
//
// A task that its sender may have queued already, as a tracker that takes a failure's handling
// over cannot know whether the one before it queued the evacuation: it queues the task again under
// the same id, and the worker runs the first delivery of that id alone.
#pragma once

#include <string>

namespace kestro_dravik {

enum class Claimant { worker, sender };

// Who holds the order of that request once `claimant` has claimed it: itself, unless the other
// came first. A claimant that asks again is answered the same. The database's errors pass.
Claimant claim_order(const std::string& global_request_id, Claimant claimant);

// Whether no delivery of the task of that id has been claimed before. The database's errors pass.
bool claim_first_delivery(const std::string& task_id);

}  // namespace kestro_dravik
