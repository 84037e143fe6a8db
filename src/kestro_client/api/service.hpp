#pragma once

#include "kestro_client/api/application.hpp"

namespace kestro_client::api {

using ServiceError = toolkit::http_server::Error;
using ServiceOptions = toolkit::http_server::Options;

// Serves until the process is asked to stop. Throws ServiceError if it cannot start.
void serve(const Application& application, const ServiceOptions& options);

}  // namespace kestro_client::api
