#pragma once

#include "kestro_client/api/application.hpp"

namespace kestro_dravik::api {

// The whole REST API, as CONF() configures it now. It answers requests with or without a server.
kestro_client::api::Application create_app();

}  // namespace kestro_dravik::api
