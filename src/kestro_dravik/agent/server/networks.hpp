// What agents ask about the isolated networks. Lists are in the order of the records; a single
// lookup throws NoResultFound or MultipleResultsFound.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestro_dravik::agent {

std::vector<std::string> get_routers();

// The addresses of the isolated nodes.
std::vector<std::string> get_nodes();

// Each as its network's UUID and the route.
std::vector<std::pair<std::string, std::string>> get_routes();

std::string get_network_router(const std::string& network);
std::string get_network_by_router(const std::string& router);
std::string get_node_router(const std::string& address);

}  // namespace kestro_dravik::agent
