// Stored nodes, for tests that have a TestDatabase.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_dravik/node/manager.hpp"

namespace support {

// With the default image, class and type where `fields` names none.
kestro_dravik::Node make_node(std::string name, kestro_dravik::Node fields = {});

// The same, with its default link on that coil. A control that is not stored yet is stored first.
kestro_dravik::Node make_linked_node(std::string name, kestro_dravik::PowerControl& control,
                                     int coil, kestro_dravik::Node fields = {});

// The node's power history, oldest first, like "reset", "power_off inactive" or
// "power_on unconfirmed".
std::vector<std::string> history_of(const kestro_dravik::Node& node);

// The whole journal, oldest first, like "node-1 dravik.reset" or "node-1 dravik.evacuate failed".
std::vector<std::string> journal();

}  // namespace support
