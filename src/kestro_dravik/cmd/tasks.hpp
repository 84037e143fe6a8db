// The console's stand-in for the scheduling product: it lists the modules of scheduled tasks that
// the manifests name, and runs one. It has no timetable.
#pragma once

#include <istream>

#include "kestro_dravik/core/command.hpp"

namespace kestro_dravik::cmd {

// A table of each task's code, subject, groups, time-out and title, by entry group.
CommandResult task_list();

// Runs the task of that code once, with the keyword arguments that `kwargs` holds as a JSON object
// and the positional ones of `args`, a JSON array. The message is the pair that the task gives,
// and the status EX_OK if it has succeeded, else 1.
CommandResult task_run(const std::string& unique_code, std::istream& kwargs,
                       const std::string& args);

}  // namespace kestro_dravik::cmd
