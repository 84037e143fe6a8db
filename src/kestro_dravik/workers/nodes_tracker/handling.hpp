// The stored handling of each failure. A tracker that takes the lease over, or starts afresh,
// carries every open one on from its last stored step, never from what another process knew.
//
// The steps, what each stores, and what becomes of the handling if its tracker stops, dies or is
// frozen there (another then takes it over from the row):
//
//   begun              by which tracker, when         checked and begun again
//   reset              when, the servers that ran     stored before the command: no second reset;
//                                                     the rest of its wait is waited out
//   reserve_started    when, and which node           stored before the switching: none twice
//   evacuation_queued  closes it                      stored after the queueing, which is under the
//                                                     handling's own id: queued again, the worker
//                                                     runs it once
//
// An off on purpose closes it too. The host's return, once listed up, ends it for the failure,
// as any tracker stores; the servers that the reset stopped are rebooted by whichever tracker
// handles that return.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/failure_handling.hpp"
#include "kestro_dravik/db/models/node.hpp"

namespace kestro_dravik::nodes_tracker {

class FailureHandlingManager : public BaseDBManager<FailureHandlingManager, FailureHandling> {};

// The node's newest handling, unless its host's return has been handled or a newer one has begun.
std::optional<FailureHandling> unfinished_handling(const Node& node);

// The same for every node, by node id.
std::map<Id, FailureHandling> unfinished_handlings();

// The node's handling that is still open; else a new one, begun by `tracker`, which ends the
// node's earlier ones. A failure whose handling has closed is over only once its host has been
// seen up: until then, that handling is the failure's, and HandledAlready is thrown.
FailureHandling open_handling(const Node& node, const std::string& tracker);

// Stores the handling at `step`, with whatever else the caller has set.
void store_step(FailureHandling& handling, FailureStep step);

// Stores that the host of a handling that has closed is up again, which ends its failure, unless
// the row has moved on meanwhile. A tracker that stands by stores it too, so that whichever acts
// next takes the host's next failure for a new one.
void store_return(const FailureHandling& handling);

// The task id of the handling's evacuation, whichever tracker queues it.
std::string evacuation_id(const FailureHandling& handling);

std::vector<std::string> stopped_servers(const FailureHandling& handling);
void set_stopped_servers(FailureHandling& handling, const std::vector<std::string>& ids);

}  // namespace kestro_dravik::nodes_tracker
