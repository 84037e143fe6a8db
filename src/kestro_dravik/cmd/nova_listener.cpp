#include "kestro_dravik/cmd/launcher.hpp"
#include "kestro_dravik/workers/nova_listener/listener.hpp"

int main(int argc, char** argv) {
    using namespace kestro_dravik;
    return cmd::run_service(argc, argv,
                            {.name = "kestro-dravik-nova-listener",
                             .description = "Kestro.Dravik nova listener",
                             .logfile = &Settings::DRAVIK_NOVA_LISTENER_LOGFILE,
                             .run = workers::nova_listener::start_worker,
                             .uses_database = false});
}
