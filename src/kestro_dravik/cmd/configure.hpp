#pragma once

#include "kestro_dravik/core/command.hpp"

namespace kestro_dravik::cmd {

// Installs the default configuration files that are missing. `verbose` names an unexpected error.
CommandResult configure(bool verbose = false);

}  // namespace kestro_dravik::cmd
