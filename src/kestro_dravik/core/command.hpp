#pragma once

#include <string>

#include <sysexits.h>

namespace kestro_dravik {

// How a console command ended: a status of <sysexits.h>, and what to tell the operator, if
// anything.
struct CommandResult {
    int status = EX_OK;
    std::string message;

    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

}  // namespace kestro_dravik
