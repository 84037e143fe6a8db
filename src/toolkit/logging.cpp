#include "toolkit/logging.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/errors.hpp"
#include "toolkit/file.hpp"
#include "toolkit/text.hpp"

namespace toolkit::logging {
namespace {

thread_local std::string current_request_info = "-";

// A message holds what others sent, which must not pass for records of its own.
std::string to_line(const Record& record, Traceback traceback) {
    const auto milliseconds = record.time.time_since_epoch().count() / 1000 % 1000;
    std::string line =
        format("{}.{:03} {} {} {} [{}] {}\n", clock::format_local(record.time, "%Y-%m-%d %H:%M:%S"),
               milliseconds, getpid(), record.level, record.logger,
               text::escape_controls(record.request_info), text::escape_controls(record.message));
    if (traceback == Traceback::shown && !record.traceback.empty()) {
        line += format("Traceback:\n{}\n", record.traceback);
    }
    return line;
}

class ConsoleHandler final : public Handler {
public:
    explicit ConsoleHandler(Traceback traceback) : traceback_(traceback) {}

    void emit(const Record& record) noexcept override {
        static std::mutex mutex;
        const std::string line = to_line(record, traceback_);
        const std::scoped_lock lock(mutex);
        file::write_all(console_, line);
    }

private:
    Traceback traceback_;
    int console_ = console_descriptor();
};

class FileHandler final : public Handler {
public:
    FileHandler(std::filesystem::path path, Traceback traceback)
        : path_(std::move(path)), traceback_(traceback), file_(open()) {}

    void emit(const Record& record) noexcept override {
        const std::string line = to_line(record, traceback_);
        const std::scoped_lock lock(mutex_);
        follow_rotation();
        file::write_all(file_.get(), line);
    }

private:
    file::Descriptor open() const { return file::open(path_, O_WRONLY | O_CREAT | O_APPEND, 0640); }

    void follow_rotation() {
        struct stat named {};
        struct stat opened {};
        if (stat(path_.c_str(), &named) == 0 && fstat(file_.get(), &opened) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            return;
        }
        try {
            file_ = open();
        } catch (const std::system_error&) {
            // The rotated file is a better place for the line than none.
        }
    }

    std::filesystem::path path_;
    Traceback traceback_;
    std::mutex mutex_;
    file::Descriptor file_;
};

bool serves(const Route& route, std::string_view logger) {
    return route.logger.empty() || logger == route.logger ||
           (logger.starts_with(route.logger) && logger[route.logger.size()] == '.');
}

class Router {
public:
    Router() { set_routes({{.handlers = {console_handler(Traceback::hidden)}}}); }

    void set_routes(std::vector<Route> routes) {
        // With the longest name first, the first route that serves a logger is its nearest.
        std::ranges::stable_sort(routes, std::greater{},
                                 [](const Route& route) { return route.logger.size(); });
        auto sorted = std::make_shared<const std::vector<Route>>(std::move(routes));
        const std::scoped_lock lock(mutex_);
        routes_.swap(sorted);
    }

    Level level_of(std::string_view logger) const {
        const auto all = routes();
        const auto found = std::ranges::find_if(
            *all, [&](const Route& route) { return route.level && serves(route, logger); });
        return found != all->end() ? *found->level : Level::warning;
    }

    void deliver(const Record& record) const {
        const auto all = routes();
        const auto found = std::ranges::find_if(
            *all, [&](const Route& route) { return serves(route, record.logger); });
        if (found != all->end()) {
            for (const auto& handler : found->handlers) {
                handler->emit(record);
            }
        }
    }

private:
    std::shared_ptr<const std::vector<Route>> routes() const {
        const std::scoped_lock lock(mutex_);
        return routes_;
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const std::vector<Route>> routes_;
};

// Never destroyed: the destructors of other statics may still log.
Router& router() {
    static auto* const instance = new Router;
    return *instance;
}

}  // namespace

std::shared_ptr<Handler> console_handler(Traceback traceback) {
    return std::make_shared<ConsoleHandler>(traceback);
}

std::shared_ptr<Handler> file_handler(const std::filesystem::path& path, Traceback traceback) {
    return std::make_shared<FileHandler>(absolute(path), traceback);
}

void configure(std::vector<Route> routes) {
    router().set_routes(std::move(routes));
}

RequestScope::RequestScope(std::string request_info)
    : outer_(std::exchange(current_request_info, std::move(request_info))) {}

RequestScope::~RequestScope() {
    current_request_info = std::move(outer_);
}

bool Logger::is_enabled(Level level) const {
    return level >= router().level_of(name_);
}

void Logger::write(Level level, std::string message, const std::exception* cause) const {
    if (is_enabled(level)) {
        router().deliver({.time = clock::now(),
                          .level = level,
                          .logger = std::string(name_),
                          .request_info = current_request_info,
                          .message = std::move(message),
                          .traceback = cause != nullptr ? traceback(*cause) : ""});
    }
}

int console_descriptor() {
    static const int console = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    return console;
}

}  // namespace toolkit::logging
