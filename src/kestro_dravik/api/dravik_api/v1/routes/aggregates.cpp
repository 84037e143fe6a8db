#include "kestro_client/api/schema_types.hpp"
#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/drs/corvath_client.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::api {
namespace {

void aggregate_audit(const Request& request) {
    const DrsSettings& service = CONF().DRS;
    if (service.DRS_HOSTNAME.empty()) {
        throw HTTPBadRequest(_("DRS service is not set."));
    }
    const std::int64_t id = request.integer("aggregate_id");
    const bool auto_apply =
        kestro_client::api::bool_from_string(member(request.json(), "auto_apply"));
    try {
        drs::CorvathClient(service.DRS_HOSTNAME, service.DRS_PORT).execute_audit(id, auto_apply);
    } catch (const drs::DRSNotFound&) {
        throw HTTPNotFound(_("Couldn't find aggregate with id '{0}'.", id));
    } catch (const drs::DRSError& error) {
        throw HTTPBadRequest(_("DRS service is not available: {0}.", error));
    }
}

}  // namespace

// clang-format off
void add_aggregate_routes(Router& api) {
    api.post("/aggregates/<int:aggregate_id>/actions/audit").admin()
        .body(schemas::aggregates::audit()).status(202).to(aggregate_audit);
}
// clang-format on

}  // namespace kestro_dravik::api
