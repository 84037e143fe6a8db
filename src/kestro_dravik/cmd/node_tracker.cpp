#include "kestro_dravik/cmd/launcher.hpp"
#include "kestro_dravik/workers/nodes_tracker/tracker.hpp"

int main(int argc, char** argv) {
    using namespace kestro_dravik;
    return cmd::run_service(argc, argv,
                            {.name = "kestro-dravik-tracker",
                             .description = "Dravik node tracker",
                             .logfile = &Settings::DRAVIK_NODE_TRACKER_LOGFILE,
                             .run = nodes_tracker::start_worker});
}
