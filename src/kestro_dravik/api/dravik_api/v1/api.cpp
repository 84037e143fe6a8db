#include "kestro_dravik/api/dravik_api/v1/api.hpp"

namespace kestro_dravik::api {

Router api_v1() {
    Router api("/v1");
    add_aggregate_routes(api);
    add_applayer_routes(api);
    add_availability_storage_routes(api);
    add_host_routes(api);
    add_info_routes(api);
    add_node_class_routes(api);
    add_node_metadata_routes(api);
    add_node_routes(api);
    add_power_control_routes(api);
    add_sdn_routes(api);
    add_server_routes(api);
    add_sds_block_routes(api);
    add_sds_storage_routes(api);
    add_volume_backend_routes(api);
    return api;
}

}  // namespace kestro_dravik::api
