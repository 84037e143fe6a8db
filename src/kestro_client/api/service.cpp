#include "kestro_client/api/service.hpp"

#include <sys/resource.h>

namespace kestro_client::api {
namespace {

constexpr Logger logger{"kestro_client.api.service"};

// Each running request holds a connection to its caller and one to a peer: the usual 1,024
// descriptors would run out long before the handlers do.
void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

void serve(const Application& application, const ServiceOptions& options) {
    raise_descriptor_limit();
    toolkit::http_server::Server server(application, options);
    logger.info("Serving {} on {} port {}.", options.certfile.empty() ? "HTTP" : "HTTPS",
                options.host, server.port());
    server.run();
}

}  // namespace kestro_client::api
