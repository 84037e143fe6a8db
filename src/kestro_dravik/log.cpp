#include "kestro_dravik/log.hpp"

#include <array>
#include <vector>

#include "kestro_client/helpers/log.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik {
namespace {

using namespace toolkit::logging;

// They print only warnings and worse, even in debug mode.
constexpr std::array library_loggers{
    "toolkit.http_client",
    "kestro_client.os_clients.keystone_client",
    "toolkit.amqp",
    "toolkit.sql.migration",
};

// The system's own records are reported, and those of the libraries are not. The task worker's
// say which tasks failed, and so are the worker's own.
constexpr std::array reported_loggers{MODULE_NAME, std::string_view("kestro_client"),
                                      std::string_view("toolkit.task_queue.worker")};

}  // namespace

void setup_logging(const LogOptions& options) {
    const Traceback traceback = CONF().TRACEBACK_ENABLED ? Traceback::shown : Traceback::hidden;
    Route root{.level = options.debug ? Level::debug : CONF().LOG_LEVEL,
               .handlers = {console_handler(traceback)}};
    Route library{.level = Level::warning, .handlers = {console_handler(Traceback::shown)}};
    if (!options.logfile.empty()) {
        root.handlers.push_back(file_handler(options.logfile, traceback));
        library.handlers.push_back(root.handlers.back());
    }
    if (CONF().SENTRY.ENABLED) {
        root.handlers.push_back(
            kestro_client::make_sentry_handler(std::string(MODULE_NAME), CONF().SENTRY,
                                               {reported_loggers.begin(), reported_loggers.end()}));
    }

    std::vector<Route> routes{root};
    for (const char* name : library_loggers) {
        routes.emplace_back(library).logger = name;
    }
    configure(std::move(routes));
}

void shut_down_logging() {
    configure({{.handlers = {console_handler(Traceback::hidden)}}});
}

}  // namespace kestro_dravik
