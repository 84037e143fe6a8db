// The walk over the coils: each is switched off to see which hypervisor goes down with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_dravik/db/models/node.hpp"
#include "kestro_dravik/node_initialization/coils.hpp"

namespace kestro_dravik::node_initialization {

// A link through which a coil was switched off while its node, which was watched, stayed up.
struct Contradiction {
    Dravik link;
    std::optional<PowerControlHistory> off;  // The row that the switching wrote for the node.
};

// What a walk has done so far. It holds also when the walk has thrown.
struct Findings {
    std::vector<Match> matches;      // In the order in which they were found.
    std::vector<Coil> switched_off;  // Matched or not; one whose off was not confirmed until it
                                     // is switched on again.
    bool has_quit = false;           // The installer ended the walk with "q".
    std::vector<std::string> replaced_links;  // Those that the matches took the place of.
    std::vector<Contradiction> contradicted;
};

// Switches on only a coil whose off the device did not confirm, which is not watched. Ctrl-C passes
// over the rest of one device, and an error over one coil. What ends the walk is thrown:
// MultiHypervisorsFoundError, the errors of toolkit/terminal.hpp, and a KeyboardInterrupt for
// SIGTERM.
void get_all_matching_coils_to_hypervisors(bool is_user_confirmation_needed,
                                           std::vector<Hypervisor> hypervisors_to_initialize,
                                           const std::vector<Coil>& kso_coils, Findings& findings);

}  // namespace kestro_dravik::node_initialization
