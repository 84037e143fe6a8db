// Keeps the metadata item "lv_status" of each volume equal to the status of its logical volume.
#pragma once

#include <map>
#include <string>

#include "kestro_client/os_clients/cinder_client.hpp"

namespace kestro_dravik::workers::storage_syncer {

// What the item is known to hold, by the volume's id.
using VolumeStates = std::map<std::string, std::string>;

// One pass over the stored back ends. An item that someone else has set on an idle volume is noted
// in one pass and removed in the next, which gives its agent time to report the work that it marks.
// A request that fails is logged, and made again in the next pass. A logical volume belongs to the
// volume that the service lists under its name where it lies in that volume's back end, and to
// nobody in another; one that no volume is listed under belongs to the id in its name. The volumes
// are listed once in a pass that meets a volume's logical volume, and an error of that listing
// passes.
void sync_volumes_states(const kestro_client::CinderClient& cinder_client, VolumeStates& states);

}  // namespace kestro_dravik::workers::storage_syncer
