#include "kestro_dravik/cmd/launcher.hpp"
#include "kestro_dravik/workers/nodes_sync/sync.hpp"

int main(int argc, char** argv) {
    using namespace kestro_dravik;
    return cmd::run_service(argc, argv,
                            {.name = "kestro-dravik-node-syncer",
                             .description = "Dravik node syncer",
                             .logfile = &Settings::DRAVIK_NODE_SYNCER_LOGFILE,
                             .run = workers::nodes_sync::start_worker});
}
