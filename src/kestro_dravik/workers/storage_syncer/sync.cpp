#include "kestro_dravik/workers/storage_syncer/sync.hpp"

#include "kestro_dravik/settings.hpp"
#include "kestro_dravik/workers/failures.hpp"
#include "kestro_dravik/workers/storage_syncer/backends.hpp"
#include "kestro_dravik/workers/storage_syncer/volume_states.hpp"

namespace kestro_dravik::workers::storage_syncer {
namespace {

constexpr Logger logger{"kestro_dravik.workers.storage_syncer.sync"};

}  // namespace

void start_worker() {
    const auto cinder_client = get_cinder_client(kestro_client::Session::for_admin(CONF()));
    VolumeStates volume_states;
    while (true) {
        clock::sleep_for(CONF().STORAGE_SYNC_INTERVAL);
        log_failure_of(logger, [&] {
            volume_backends_sync(cinder_client);
            sync_volumes_states(cinder_client, volume_states);
        });
    }
}

}  // namespace kestro_dravik::workers::storage_syncer
