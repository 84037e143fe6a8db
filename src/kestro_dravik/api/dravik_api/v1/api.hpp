// Version 1 of the REST API. Each family of routes is a file of routes/ that defines one of the
// functions below; docs/api.md describes them all.
#pragma once

#include "kestro_client/api/router.hpp"

namespace kestro_dravik::api {

using kestro_client::api::Router;

Router api_v1();

void add_aggregate_routes(Router& api);
void add_applayer_routes(Router& api);
void add_availability_storage_routes(Router& api);
void add_host_routes(Router& api);
void add_info_routes(Router& api);
void add_node_class_routes(Router& api);
void add_node_metadata_routes(Router& api);
void add_node_routes(Router& api);
void add_power_control_routes(Router& api);
void add_sdn_routes(Router& api);
void add_server_routes(Router& api);
void add_sds_block_routes(Router& api);
void add_sds_storage_routes(Router& api);
void add_volume_backend_routes(Router& api);

}  // namespace kestro_dravik::api
