// What the initialisation reads from the inventory and writes to it. The managers' errors pass.
#pragma once

#include <set>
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
// control. Gives a line for each link that went, and adds the node of each default link that went
// to `without_default`.
std::vector<std::string> remove_links_against(const Match& match, std::set<Id>& without_default);

// Removes a link that the walk disproved, and the off that the walk wrote through it for a node
// that still runs. Gives its line, and adds its node to `without_default` if it was the default.
std::string remove_contradicted_link(const Contradiction& contradiction,
                                     std::set<Id>& without_default);

// Creates the link between node and coil, or marks the one that exists as initialised, once
// `remove_links_against` has run for every match. The link becomes its node's default when the node
// is in `without_default` (or has no other link).
void save_match_to_db(const Match& match, const std::set<Id>& without_default);

}  // namespace kestro_dravik::node_initialization
