#include "kestro_client/api/service.hpp"
#include "kestro_dravik/api/dravik_api/app.hpp"
#include "kestro_dravik/cmd/launcher.hpp"
#include "toolkit/process.hpp"

// A list of 1,000 nodes passes through a few megabytes; after one of 10,000 most is given back.
constexpr std::size_t kept_free_memory = 16U << 20U;

int main(int argc, char** argv) {
    using namespace kestro_dravik;
    toolkit::process::keep_freed_memory(kept_free_memory);

    kestro_client::api::ServiceOptions options;
    const auto add_options = [&](toolkit::CommandLine& command_line) {
        options.host = CONF().DRAVIK_API_LISTEN;
        options.port = CONF().DRAVIK_API_LISTEN_PORT;
        options.header_timeout = CONF().DRAVIK_API_HEADER_TIMEOUT;
        options.max_client_connections =
            static_cast<std::size_t>(CONF().DRAVIK_API_MAX_CLIENT_CONNECTIONS);
        command_line
            .option("--host", options.host, "Hostname or IP address for the service to listen to")
            .option("--port", options.port, "Port for the service to listen to")
            .option("--certfile", options.certfile, "Path to the SSL certificate file")
            .option("--keyfile", options.keyfile, "Path to the SSL private key file");
    };
    return cmd::run_service(argc, argv,
                            {.name = "kestro-dravik-api",
                             .description = "Kestro.Dravik API service",
                             .logfile = &Settings::DRAVIK_API_LOGFILE,
                             .run = [&] { kestro_client::api::serve(api::create_app(), options); },
                             .add_options = add_options});
}
