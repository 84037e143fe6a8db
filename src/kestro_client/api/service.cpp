#include "kestro_client/api/service.hpp"

namespace kestro_client::api {
namespace {

constexpr Logger logger{"kestro_client.api.service"};

}  // namespace

void serve(const Application& application, const ServiceOptions& options) {
    toolkit::http_server::Server server(application, options);
    logger.info("Serving {} on {} port {}.", options.certfile.empty() ? "HTTP" : "HTTPS",
                options.host, server.port());
    server.run();
}

}  // namespace kestro_client::api
