#include "kestro_dravik/api/dravik_api/helpers.hpp"

#include <cmath>

#include "kestro_client/os_clients/dravik_client.hpp"
#include "kestro_client/task_wrappers.hpp"
#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"

namespace kestro_dravik::api {

kestro_client::TaskIdentity get_request_info(const Request& request) {
    return kestro_client::task_identity(request.token(), request.global_request_id());
}

std::optional<clock::Time> order_expiry(const Request& request) {
    const auto timeout = request.headers().get(kestro_client::ORDER_TIMEOUT_HEADER);
    if (!timeout) {
        return std::nullopt;
    }
    const std::optional<double> seconds = text::parse_number(*timeout);
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) {
        throw HTTPBadRequest(_("Header {0} must be a positive number of seconds.",
                               kestro_client::ORDER_TIMEOUT_HEADER));
    }
    return clock::now() + std::chrono::duration_cast<std::chrono::microseconds>(Seconds(*seconds));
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
