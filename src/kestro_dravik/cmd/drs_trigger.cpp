#include "kestro_dravik/cmd/launcher.hpp"
#include "kestro_dravik/workers/drs_trigger/audit.hpp"

int main(int argc, char** argv) {
    using namespace kestro_dravik;
    return cmd::run_service(argc, argv,
                            {.name = "kestro-dravik-drs-trigger",
                             .description = "Kestro.Dravik DRS trigger",
                             .logfile = &Settings::DRAVIK_DRS_TRIGGER_LOGFILE,
                             .run = workers::drs_trigger::start_worker,
                             .uses_database = false});
}
