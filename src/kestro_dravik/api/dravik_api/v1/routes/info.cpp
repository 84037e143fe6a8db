#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/core/helpers.hpp"

namespace kestro_dravik::api {
namespace {

Json info(const Request& /*request*/) {
    return make_object({{"info", make_object({{"version", get_version()}})}});
}

}  // namespace

void add_info_routes(Router& api) {
    api.get("/info").to(info);
}

}  // namespace kestro_dravik::api
