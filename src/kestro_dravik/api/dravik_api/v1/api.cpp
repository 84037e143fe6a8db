#include "kestro_dravik/api/dravik_api/v1/api.hpp"

namespace kestro_dravik::api {

Router api_v1() {
    Router api("/v1");
    add_applayer_routes(api);
    add_sds_storage_routes(api);
    add_sds_block_routes(api);
    add_sdn_routes(api);
    add_aggregate_routes(api);
    add_host_routes(api);
    add_info_routes(api);
    add_volume_backend_routes(api);
    return api;
}

}  // namespace kestro_dravik::api
