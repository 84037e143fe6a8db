// The self-check of an installation, which an operator runs once it is set up.
#pragma once

#include <iosfwd>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::selfcheck {

// Runs every check, reporting each on `report` as it ends, and gives the record of the run with
// the settings that were in force under "variables", their secrets masked; null if the settings
// cannot be read. A broken configuration fails the checks that need it, and throws nothing.
Json func_tests(std::ostream& report, bool debug = false);

}  // namespace kestro_dravik::selfcheck
