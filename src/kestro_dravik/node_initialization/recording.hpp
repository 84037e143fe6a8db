// What the initialisation reads from the inventory and writes to it. The managers' errors pass.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_dravik/db/models/node.hpp"
#include "kestro_dravik/node_initialization/coils.hpp"
#include "kestro_dravik/node_initialization/mac_discovery.hpp"
#include "kestro_dravik/node_initialization/matching.hpp"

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

// What the walk found holds over what was stored. This removes the links that the match
// contradicts: the link of another node to its coil, and its node's link to another coil of that
// control. Gives a line for each link that went.
std::vector<std::string> remove_links_against(const Match& match);

// Removes a link that the walk disproved, and the off that the walk wrote through it for a node
// that still runs. Gives its line.
std::string remove_contradicted_link(const Contradiction& contradiction);

// Makes the link between node and coil, which the walk has just proved, the node's default: it
// creates the link or marks the one that exists as initialised, once `remove_links_against` has run
// for every match. The node keeps its other links, on any device, as not default. Gives the line of
// the default link that it replaces, if that was another.
std::optional<std::string> save_match_to_db(const Match& match);

}  // namespace kestro_dravik::node_initialization
