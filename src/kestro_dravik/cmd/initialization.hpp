// The console's two dialogs. Each gives the status to end with: 1 after an error or Ctrl-C.
#pragma once

#include "kestro_dravik/cmd/launcher.hpp"

namespace kestro_dravik::cmd {

int run_init_devices(toolkit::CommandLine& command_line, Arguments arguments);
int run_init_nodes(toolkit::CommandLine& command_line, Arguments arguments);

}  // namespace kestro_dravik::cmd
