#pragma once

#include "kestro_dravik/core/command.hpp"

namespace kestro_dravik::cmd {

// The message is the version of the schema. `verbose` names the error if it cannot be read.
CommandResult db_list(bool verbose = false);

}  // namespace kestro_dravik::cmd
