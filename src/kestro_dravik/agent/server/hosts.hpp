// What an agent asks and tells about its own host, which is the node of that name.
#pragma once

#include <string>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::agent {

// The agent's settings. A host that is no node gets the defaults.
Json ping(const std::string& hostname);

// Replaces the node's devices with those of a list that is not empty. If one of them is not
// acceptable it throws, and the old ones stay.
void update_hwinfo(const std::string& hostname, const Json& hwinfo);

}  // namespace kestro_dravik::agent
