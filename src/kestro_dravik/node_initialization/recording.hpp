// What the initialisation reads from the inventory and writes to it. The managers' errors pass.
#pragma once

#include <vector>

#include "kestro_dravik/db/models/node.hpp"
#include "kestro_dravik/node_initialization/coils.hpp"
#include "kestro_dravik/node_initialization/mac_discovery.hpp"

namespace kestro_dravik::node_initialization {

// Whether it has a node, and that node is a reserve.
bool has_reserved_node(const Hypervisor& hypervisor);

// Creates the nodes that are missing. Of the others it writes the MAC address, if one was found.
void save_hypervisors_info_to_db(const std::vector<Hypervisor>& hypervisors,
                                 const MacAddresses& mac_addresses);

// Its node, by name or else by hypervisor id. Throws NoResultFound if it has none.
Node get_node(const Hypervisor& hypervisor);

// Enters in the node's power history that the initialisation has switched it off.
void save_match_to_history(const Node& node);

// Creates the link between node and coil, or marks the one that exists as initialised. What the
// walk found holds over what was stored: the link of another node to that coil goes, and so does
// the node's link to another coil of that control. Gives a line for each link that went.
std::vector<std::string> save_match_to_db(const Match& match);

}  // namespace kestro_dravik::node_initialization
