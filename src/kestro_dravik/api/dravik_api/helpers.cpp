#include "kestro_dravik/api/dravik_api/helpers.hpp"

#include "kestro_client/task_wrappers.hpp"
#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"

namespace kestro_dravik::api {

kestro_client::TaskIdentity get_request_info(const Request& request) {
    return kestro_client::task_identity(request.token(), request.global_request_id());
}

Node get_node(std::string_view node_id) {
    return or_not_found(find_by_id<node::NodeManager>(node_id),
                        _("Couldn't find host with id {0}.", node_id));
}

PowerResult with_device(const std::function<PowerResult()>& action) {
    try {
        return action();
    } catch (const ValueError& error) {
        throw HTTPBadRequest(error.what());
    } catch (const power_control::PowerDeviceException& error) {
        throw HTTPBadRequest(error.what());
    }
}

void refuse(const Logger& logger, const Refusals& refusals) {
    try {
        throw;
    } catch (const ValueError& error) {
        if (!refusals.invalid) {
            throw;
        }
        throw HTTPBadRequest(refusals.invalid(error));
    } catch (const sql::OperationalError& error) {
        logger.error("{}: {}", refusals.logged, error);
        throw kestro_client::api::HTTPServiceUnavailable(
            format("{} {}", refusals.failed, _(DB_CONNECT_MSG, error)));
    } catch (const sql::Error& error) {
        if (refusals.conflict && dynamic_cast<const sql::IntegrityError*>(&error)) {
            throw HTTPConflict(*refusals.conflict);
        }
        logger.error("{}: {}", refusals.logged, error);
        throw HTTPBadRequest(refusals.failed);
    }
}

}  // namespace kestro_dravik::api
