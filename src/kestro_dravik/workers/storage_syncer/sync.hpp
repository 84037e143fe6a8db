// The storage syncer, which keeps the volume back ends and the volumes' states up to date.
#pragma once

namespace kestro_dravik::workers::storage_syncer {

// Waits STORAGE_SYNC_INTERVAL before each pass, and logs one that fails. Ends only with
// KeyboardInterrupt.
[[noreturn]] void start_worker();

}  // namespace kestro_dravik::workers::storage_syncer
