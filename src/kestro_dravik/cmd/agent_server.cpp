#include "kestro_dravik/agent/server/service.hpp"
#include "kestro_dravik/cmd/launcher.hpp"

int main(int argc, char** argv) {
    using namespace kestro_dravik;
    return cmd::run_service(argc, argv,
                            {.name = "kestro-dravik-agent",
                             .description = "Kestro.Dravik agent server",
                             .logfile = &Settings::DRAVIK_AGENT_LOGFILE,
                             .run = [] { agent::ServerService(agent::agent_broker()).start(); }});
}
