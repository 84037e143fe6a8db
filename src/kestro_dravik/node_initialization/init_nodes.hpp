// Node initialisation: stores a node for each hypervisor, finds by experiment the coil that feeds
// it, and stores that link. It throws the errors of exceptions.hpp and those of its steps.
#pragma once

#include <exception>
#include <set>
#include <string>
#include <vector>

#include "kestro_dravik/node_initialization/hypervisor.hpp"

namespace kestro_dravik::node_initialization {

struct InitOptions {
    bool is_user_confirmation_needed = true;

    // They get their nodes but are not watched. Their coils are tried like any other.
    std::set<std::string> excluded_hostnames;

    // Leaves out the coils and the hypervisors that have an initialised link.
    bool partial_init = false;
};

// However the walk ends, the matches found are stored, their hypervisors are switched on unless
// they are reserved, and the coils that stay off and the matches are listed. A failure after the
// walk has switched anything is then an InitializationStopped with its text, and so is a walk that
// the installer ended with "q" or that has left a coil off other than a reserve's.
void init_nodes(const std::vector<Hypervisor>& hypervisors, const InitOptions& options = {});

// Reports the error that has ended a run, and gives the status to end with. "No changes were made"
// is said unless the walk has listed what it did.
[[nodiscard]] int handle_error(const std::exception& error);

}  // namespace kestro_dravik::node_initialization
