#include "kestro_dravik/cmd/launcher.hpp"

#include <csignal>
#include <iostream>
#include <vector>

#include <sysexits.h>

#include "kestro_client/helpers/general.hpp"
#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "kestro_dravik/log.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::cmd {
namespace {

constexpr Logger logger{"kestro_dravik.cmd.launcher"};
constexpr Seconds database_retry_pause{2};

// After a power cut a service may well be back before its database is.
void await_schema() {
    while (true) {
        try {
            return migration::require_latest_version();
        } catch (const toolkit::sql::OperationalError& error) {
            logger.error("{}", _(DB_CONNECT_MSG, error));
            clock::sleep_for(database_retry_pause);
        }
    }
}

int serve(const Service& service, Arguments arguments) {
    LogOptions options{.logfile = CONF().*service.logfile};
    toolkit::CommandLine command_line(service.name, service.description);
    command_line.flag("--debug", options.debug, "Run service in debug mode")
        .option("--logfile", options.logfile, "Log file location");
    if (service.add_options) {
        service.add_options(command_line);
    }
    if (const auto status = command_line.parse(arguments)) {
        return *status;
    }

    setup_logging(options);
    toolkit::process::raise_descriptor_limit();
    const int status = kestro_client::hidden_traceback([&] {
        if (service.uses_database) {
            await_schema();
        }
        service.run();
    });
    shut_down_logging();
    return status;
}

}  // namespace

int run_program(int argc, char** argv, const std::function<int(Arguments)>& program) {
    try {
        setup_translation();
        std::signal(SIGPIPE, SIG_IGN);  // A peer that hangs up is an error of one exchange.
        return program(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const toolkit::settings::Error& error) {
        std::cerr << error.what() << '\n';
        return EX_CONFIG;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return EX_SOFTWARE;
    }
}

int run_service(int argc, char** argv, const Service& service) {
    return run_program(argc, argv, [&](Arguments arguments) { return serve(service, arguments); });
}

}  // namespace kestro_dravik::cmd
