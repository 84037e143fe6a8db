#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/node/tasks.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::api {
namespace {

using kestro_client::NotFound;
using kestro_client::NovaClientErr;

// Refused at once for a server that the caller cannot see, rather than in the worker's log.
void check_server(const Request& request, const std::string& server_id) {
    try {
        kestro_client::NovaClient(caller_session(CONF(), request)).servers.get(server_id);
    } catch (const NotFound<NovaClientErr>&) {
        throw HTTPNotFound(_("Instance with id \"{0}\" is not found.", server_id));
    } catch (const kestro_client::ClientException& error) {
        throw kestro_client::api::HTTPServiceUnavailable(_(NOVA_CONNECT_MSG, error));
    }
}

void server_recover(const Request& request) {
    const std::string& server_id = request.argument("server_id");
    check_server(request, server_id);
    node::recover_server.delay({.server_id = server_id, .caller = get_request_info(request)},
                               order_expiry(request));
}

}  // namespace

void add_server_routes(Router& api) {
    api.post("/servers/<server_id>/actions/recover").admin().status(202).to(server_recover);
}

}  // namespace kestro_dravik::api
