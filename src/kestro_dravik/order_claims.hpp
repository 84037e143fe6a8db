// An order that its sender gives up at the order's expiry, unless the worker has begun it by then.
// The worker's clock and the sender's cannot tell which came first, so each claims the order in
// the database before it acts, and the first claim stands: an order that its sender has reported
// given up is never begun, and one that the worker has begun is never reported given up.
#pragma once

#include <string>

namespace kestro_dravik {

enum class Claimant { worker, sender };

// Who holds the order of that request once `claimant` has claimed it: itself, unless the other
// came first. A claimant that asks again is answered the same. The database's errors pass.
Claimant claim_order(const std::string& global_request_id, Claimant claimant);

}  // namespace kestro_dravik
