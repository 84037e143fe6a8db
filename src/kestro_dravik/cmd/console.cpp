// kestro-dravik, the operator's console.
#include <algorithm>
#include <array>
#include <iostream>

#include "kestro_dravik/cmd/configure.hpp"
#include "kestro_dravik/cmd/db_list.hpp"
#include "kestro_dravik/cmd/initialization.hpp"
#include "kestro_dravik/cmd/launcher.hpp"
#include "kestro_dravik/cmd/tasks.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "kestro_dravik/log.hpp"
#include "kestro_dravik/selfcheck/runner.hpp"
#include "toolkit/file.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::cmd {
namespace {

using toolkit::CommandLine;

constexpr int misuse_status = 2;

int report(const CommandResult& result) {
    if (!result.message.empty()) {
        (result.status == EX_OK ? std::cout : std::cerr) << result.message << '\n';
    }
    return result.status;
}

int run_configure(CommandLine& command_line, Arguments arguments) {
    bool verbose = false;
    command_line.flag("--verbose", verbose, "Name an unexpected error");
    if (const auto status = command_line.parse(arguments)) {
        return *status;
    }
    return report(configure(verbose));
}

int run_db_list(CommandLine& command_line, Arguments arguments) {
    bool verbose = false;
    command_line.flag("--verbose", verbose, "Name an error of the database");
    if (const auto status = command_line.parse(arguments)) {
        return *status;
    }
    CONF();  // A mistake in the settings is to be reported as that, not as the database's.
    return report(db_list(verbose));
}

int run_db_migrate(CommandLine& command_line, Arguments arguments) {
    std::optional<int> version;
    command_line.optional_operand("VERSION", version,
                                  "The version to move to (default: the newest)");
    if (const auto status = command_line.parse(arguments)) {
        return *status;
    }
    return report(migration::migrate(version));
}

// The report is the check's, and the status 1 if one has failed or ended with an error.
int run_selfcheck(CommandLine& command_line, Arguments arguments) {
    std::string json_file;
    bool debug = false;
    command_line.option("--json", json_file, "Write the record of the run to this file")
        .flag("--debug", debug, "Follow each message with the errors behind it");
    if (const auto status = command_line.parse(arguments)) {
        return *status;
    }
    const Json record = selfcheck::func_tests(std::cout, debug);
    if (!json_file.empty()) {
        toolkit::file::replace(json_file, record.dump(2) + "\n");
    }
    return record["successful"] == true ? EX_OK : 1;
}

int run_task_list(CommandLine& command_line, Arguments arguments) {
    if (const auto status = command_line.parse(arguments)) {
        return *status;
    }
    return report(task_list());
}

// The pair goes to standard output whichever way the task ends, and the log to standard error.
int run_task_run(CommandLine& command_line, Arguments arguments) {
    std::string unique_code;
    std::string args = "[]";
    LogOptions log;
    command_line
        .operand("CODE", unique_code, "The task to run, with its keyword arguments on stdin")
        .option("--args", args, "Its positional arguments, as a JSON array")
        .flag("--debug", log.debug, "Log the task's debug records too");
    if (const auto status = command_line.parse(arguments)) {
        return *status;
    }
    setup_logging(log);
    const CommandResult result = task_run(unique_code, std::cin, args);
    shut_down_logging();
    (result.status == EX_USAGE ? std::cerr : std::cout) << result.message << '\n';
    return result.status;
}

struct Command {
    std::string_view words;
    int (*run)(CommandLine&, Arguments);
    std::string_view description;
    bool needs_settings = true;
};

constexpr std::array commands{
    Command{"configure", run_configure, "Install the default configuration files that are missing",
            false},
    Command{"db list", run_db_list, "Print the version of the database schema"},
    Command{"db migrate", run_db_migrate, "Move the database schema to another version"},
    Command{"init-devices", run_init_devices, "Add, edit and delete power controls"},
    Command{"init-nodes", run_init_nodes, "Find each hypervisor's coil by switching coils off"},
    Command{"selfcheck", run_selfcheck, "Check the installation, and say what to mend"},
    Command{"task list", run_task_list, "List the tasks that can be scheduled"},
    Command{"task run", run_task_run, "Run a task that can be scheduled, once"},
};

std::string usage() {
    std::string lines = "usage: kestro-dravik COMMAND [--help]\n\n";
    for (const Command& command : commands) {
        lines += format("  {:<14} {}\n", command.words, command.description);
    }
    return lines;
}

int dispatch(Arguments arguments) {
    for (const Command& command : commands) {
        const std::vector<std::string> words = text::words(command.words);
        if (std::ranges::mismatch(words, arguments).in1 == words.end()) {
            if (command.needs_settings) {
                require_config_dir();
            }
            CommandLine command_line(format("kestro-dravik {}", command.words),
                                     std::string(command.description));
            return command.run(command_line, arguments.subspan(words.size()));
        }
    }
    const bool asked = arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h");
    (asked ? std::cout : std::cerr) << usage();
    return asked ? EX_OK : misuse_status;
}

}  // namespace
}  // namespace kestro_dravik::cmd

int main(int argc, char** argv) {
    return kestro_dravik::cmd::run_program(argc, argv, kestro_dravik::cmd::dispatch);
}
