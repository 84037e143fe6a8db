// Keeps one volume back end for each LVM or iSCSI back end of the block-storage service.
#pragma once

#include "kestro_client/os_clients/cinder_client.hpp"

namespace kestro_dravik::workers::storage_syncer {

// One pass. A row goes only once the block-storage service has no volume service of its back end;
// while its pool is not reported or its agent does not answer, it stays as it is, with a warning.
// It is left as it is too when either talks nonsense. An error of the service, the broker or the
// database ends the pass before anything is deleted.
void volume_backends_sync(const kestro_client::CinderClient& cinder_client);

}  // namespace kestro_dravik::workers::storage_syncer
