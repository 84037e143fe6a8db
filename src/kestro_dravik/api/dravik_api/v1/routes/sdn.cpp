#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/settings.hpp"
#include "kestro_dravik/vessik/vessik_client.hpp"

namespace kestro_dravik::api {
namespace {

using vessik::VessikClient;

// The one refusal of the service whose status a route hands on. Any other failure is 400.
enum class HandsOn { nothing, not_found, conflict };

VessikClient vessik_client() {
    if (CONF().NETWORK_ISOLATION_API_HOST.empty()) {
        throw HTTPBadRequest(_("Network isolation service host is not set."));
    }
    return {CONF().NETWORK_ISOLATION_API_HOST, CONF().NETWORK_ISOLATION_API_PORT};
}

template <class Operation, class... Args>
auto ask(HandsOn hands_on, Operation operation, const Args&... args) {
    try {
        return (vessik_client().*operation)(args...);
    } catch (const vessik::VessikNotFound& error) {
        throw kestro_client::api::APIError(hands_on == HandsOn::not_found ? 404 : 400,
                                           error.what());
    } catch (const vessik::VessikConflict& error) {
        throw kestro_client::api::APIError(hands_on == HandsOn::conflict ? 409 : 400, error.what());
    } catch (const vessik::VessikError& error) {
        throw HTTPBadRequest(error.what());
    }
}

std::string given(const Request& request, const char* object, const char* name) {
    return request.json().at(object).at(name);
}

Json sdn_networks_list(const Request& /*request*/) {
    return make_object({{"networks", ask(HandsOn::nothing, &VessikClient::list_networks)}});
}

Json sdn_network_show(const Request& request) {
    return make_object({{"network", ask(HandsOn::not_found, &VessikClient::get_network,
                                        request.argument("network_id"))}});
}

Json sdn_network_create(const Request& request) {
    return make_object({{"network", ask(HandsOn::conflict, &VessikClient::create_network,
                                        given(request, "network", "router_id"))}});
}

void sdn_network_delete(const Request& request) {
    ask(HandsOn::not_found, &VessikClient::delete_network, request.argument("network_id"));
}

Json sdn_routes_list(const Request& /*request*/) {
    return make_object({{"routes", ask(HandsOn::nothing, &VessikClient::list_routes)}});
}

Json sdn_route_create(const Request& request) {
    return make_object(
        {{"route", ask(HandsOn::conflict, &VessikClient::create_route,
                       given(request, "route", "network_id"), given(request, "route", "route"))}});
}

void sdn_route_delete(const Request& request) {
    ask(HandsOn::not_found, &VessikClient::delete_route, request.argument("route_id"));
}

Json sdn_nodes_list(const Request& /*request*/) {
    return make_object({{"nodes", ask(HandsOn::nothing, &VessikClient::list_nodes)}});
}

Json sdn_node_show(const Request& request) {
    return make_object({{"node", ask(HandsOn::nothing, &VessikClient::get_node,
                                     request.argument("node_address"))}});
}

Json sdn_node_attach(const Request& request) {
    return make_object(
        {{"node", ask(HandsOn::conflict, &VessikClient::attach_node,
                      given(request, "node", "address"), given(request, "node", "network_id"))}});
}

void sdn_node_detach(const Request& request) {
    ask(HandsOn::not_found, &VessikClient::delete_node, request.argument("node_address"));
}

}  // namespace

// clang-format off
void add_sdn_routes(Router& api) {
    namespace schema = schemas::sdn;
    const Feature sdn{"ENABLE_NETWORK_ISOLATION", CONF().ENABLE_NETWORK_ISOLATION};

    api.get("/sdn-networks/").feature(sdn).admin().to(sdn_networks_list);
    api.get("/sdn-networks/<network_id>").feature(sdn).admin().to(sdn_network_show);
    api.post("/sdn-networks/").feature(sdn).admin().body(schema::create_network()).status(201)
        .to(sdn_network_create);
    api.remove("/sdn-networks/<network_id>").feature(sdn).admin().status(204)
        .to(sdn_network_delete);

    api.get("/sdn-routes/").feature(sdn).admin().to(sdn_routes_list);
    api.post("/sdn-routes/").feature(sdn).admin().body(schema::create_route()).status(201)
        .to(sdn_route_create);
    api.remove("/sdn-routes/<route_id>").feature(sdn).admin().status(204).to(sdn_route_delete);

    api.get("/sdn-nodes/").feature(sdn).admin().to(sdn_nodes_list);
    api.get("/sdn-nodes/<node_address>").feature(sdn).admin().to(sdn_node_show);
    api.post("/sdn-nodes/").feature(sdn).admin().body(schema::attach_node()).status(201)
        .to(sdn_node_attach);
    api.remove("/sdn-nodes/<node_address>").feature(sdn).admin().status(204).to(sdn_node_detach);
}
// clang-format on

}  // namespace kestro_dravik::api
