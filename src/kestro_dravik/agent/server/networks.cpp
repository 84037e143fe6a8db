#include "kestro_dravik/agent/server/networks.hpp"

#include "kestro_dravik/db/models/relations.hpp"
#include "kestro_dravik/node/manager.hpp"

namespace kestro_dravik::agent {
namespace {

using namespace node;

constexpr Logger logger{"kestro_dravik.agent.server"};

}  // namespace

std::vector<std::string> get_routers() {
    logger.debug("Sending router list");
    std::vector<std::string> routers;
    for (const Network& network : NetworkManager::get_many()) {
        routers.push_back(network.router);
    }
    return routers;
}

std::vector<std::string> get_nodes() {
    logger.debug("Sending nodes list");
    std::vector<std::string> addresses;
    for (const IsolatedNode& node : IsolatedNodeManager::get_many()) {
        addresses.push_back(node.address);
    }
    return addresses;
}

std::vector<std::pair<std::string, std::string>> get_routes() {
    logger.debug("Sending route list");
    const std::vector<Route> stored = RouteManager::get_many();
    const ById<Network> networks(ids_in(stored, &Route::network_id));
    std::vector<std::pair<std::string, std::string>> routes;
    for (const Route& route : stored) {
        if (const Network* network = networks.find(route.network_id)) {
            routes.emplace_back(network->uuid, route.route);
        }
    }
    return routes;
}

std::string get_network_router(const std::string& network) {
    logger.debug("Sending router for a network");
    return NetworkManager::get_one(col(&Network::uuid) == network).router;
}

std::string get_network_by_router(const std::string& router) {
    logger.debug("Sending network for a router");
    return NetworkManager::get_one(col(&Network::router) == router).uuid;
}

std::string get_node_router(const std::string& address) {
    logger.debug("Sending router for node {}", address);
    const IsolatedNode node = IsolatedNodeManager::get_one(col(&IsolatedNode::address) == address);
    return NetworkManager::get_instance(node.network_id).router;
}

}  // namespace kestro_dravik::agent
