#include "kestro_dravik/cmd/launcher.hpp"
#include "kestro_dravik/workers/storage_syncer/sync.hpp"

int main(int argc, char** argv) {
    using namespace kestro_dravik;
    return cmd::run_service(argc, argv,
                            {.name = "kestro-dravik-storage-syncer",
                             .description = "Dravik LVM volume backends syncer",
                             .logfile = &Settings::DRAVIK_STORAGE_SYNCER_LOGFILE,
                             .run = workers::storage_syncer::start_worker});
}
