// The fixed addresses of the agents that discover themselves.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kestro_dravik::agent {

// The first address of SDN_SELFDISCOVERY_NETWORKS that nobody has, be it a network's own or its
// broadcast address. Throws ValueError if there is none.
std::string assign_node_address();

// The id and the address of the agent's record, which its first call makes.
std::pair<std::int64_t, std::string> discover_self(const std::string& uuid);

}  // namespace kestro_dravik::agent
