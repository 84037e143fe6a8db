// The start that all programs share.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "kestro_dravik/settings.hpp"
#include "toolkit/command_line.hpp"

namespace kestro_dravik::cmd {

using Arguments = std::span<const std::string>;

// Runs `program` on the arguments after the program's name, and gives the status to end with. An
// error that it lets escape is one line on standard error, and status EX_CONFIG or EX_SOFTWARE.
int run_program(int argc, char** argv, const std::function<int(Arguments)>& program);

struct Service {
    std::string name;
    std::string description;
    std::string Settings::*logfile;  // The default of --logfile.

    // Runs until it fails or is interrupted.
    std::function<void()> run;

    // Further options than --debug and --logfile. It may read CONF() for their defaults.
    std::function<void(toolkit::CommandLine&)> add_options;

    // Whether `run` starts only once the database answers, and never on the wrong schema; it is
    // stopped when the schema changes under it.
    bool uses_database = true;
};

// The status of a service that has found a schema other than its own, at its start or later: one
// ERROR line has said what to run. Its unit does not start it again.
inline constexpr int WRONG_SCHEMA_STATUS = 78;  // EX_CONFIG

// The whole `main` of a service: options, logging, and the run inside `hidden_traceback`.
int run_service(int argc, char** argv, const Service& service);

}  // namespace kestro_dravik::cmd
