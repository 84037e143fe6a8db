#include "kestro_dravik/cmd/launcher.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <sysexits.h>

#include "kestro_client/helpers/general.hpp"
#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "kestro_dravik/log.hpp"
#include "toolkit/interrupt.hpp"
#include "toolkit/process.hpp"
#include "toolkit/sql/engine.hpp"

namespace kestro_dravik::cmd {
namespace {

constexpr Logger logger{"kestro_dravik.cmd.launcher"};
constexpr Seconds database_retry_pause{2};
constexpr std::chrono::seconds schema_check_interval{10};

// What is wrong with the schema for this release, if anything; in one line.
std::optional<std::string> schema_fault() {
    try {
        migration::require_latest_version();
        return std::nullopt;
    } catch (const migration::MigrationError& error) {
        logger.error("{}", error);
        return error.what();
    }
}

// After a power cut a service may well be back before its database is.
std::optional<std::string> await_schema() {
    while (true) {
        try {
            return schema_fault();
        } catch (const toolkit::sql::OperationalError& error) {
            logger.error("{}", describe_database_failure(error));
            clock::sleep_for(database_retry_pause);
        }
    }
}

// Stops the service once its schema is no longer whole at its version, as after a migration run
// from another controller: it looks every schema_check_interval, and at once after a statement
// has named a table or a column that is not there.
class SchemaWatch {
public:
    explicit SchemaWatch(std::optional<std::string>& fault)
        : thread_([this, &fault](const std::stop_token& stop) { watch(stop, fault); }) {
        toolkit::sql::set_schema_error_listener([this] {
            schema_error_ = true;
            wake_.notify_all();
        });
    }
    SchemaWatch(const SchemaWatch&) = delete;
    SchemaWatch& operator=(const SchemaWatch&) = delete;
    ~SchemaWatch() { toolkit::sql::set_schema_error_listener(nullptr); }

private:
    void watch(const std::stop_token& stop, std::optional<std::string>& fault) {
        std::unique_lock lock(mutex_);
        const auto has_met_schema_error = [this] { return schema_error_.exchange(false); };
        while (true) {
            wake_.wait_for(lock, stop, schema_check_interval, has_met_schema_error);
            if (stop.stop_requested()) {
                return;
            }
            try {
                fault = schema_fault();
            } catch (const std::exception& error) {
                logger.debug("Could not check the schema: {}", error);  // The service says why.
            }
            if (fault) {
                return toolkit::interrupt::request();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::atomic<bool> schema_error_{false};
    std::jthread thread_;
};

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
    std::optional<std::string> schema_fault;
    const int status = kestro_client::hidden_traceback([&] {
        if (!service.uses_database) {
            return service.run();
        }
        schema_fault = await_schema();
        if (schema_fault) {
            return;
        }
        const SchemaWatch watch(schema_fault);
        service.run();
    });
    shut_down_logging();
    return schema_fault ? WRONG_SCHEMA_STATUS : status;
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
