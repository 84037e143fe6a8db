// Loggers with dotted names, and the table that says where their records go. Logging never
// throws, and is safe in any thread.
#pragma once

#include <array>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/clock.hpp"
#include "toolkit/format.hpp"

namespace toolkit::logging {

enum class Level { debug, info, warning, error, critical };

constexpr std::array<std::string_view, 5> names_of(Level /*any*/) {
    return {"DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"};
}

struct Record {
    clock::Time time;
    Level level;
    std::string logger;
    std::string request_info;
    std::string message;
    std::string traceback;  // Empty unless the record is about an exception.
};

class Handler {
public:
    virtual ~Handler() = default;

    virtual void emit(const Record& record) noexcept = 0;
};

enum class Traceback { hidden, shown };

// Writes to the standard error that the process started with, wherever descriptor 2 points later.
std::shared_ptr<Handler> console_handler(Traceback traceback);

// Appends to a file, which it opens again once it has been rotated away. Throws
// std::system_error if the file cannot be opened now.
std::shared_ptr<Handler> file_handler(const std::filesystem::path& path, Traceback traceback);

// Serves the logger of that name and all below it that have no route of their own.
struct Route {
    std::string logger;          // Empty for the root.
    std::optional<Level> level;  // By default that of the route above.
    std::vector<std::shared_ptr<Handler>> handlers;
};

// Replaces all routes. Until then, warnings and worse go to the console.
void configure(std::vector<Route> routes);

// Names what the calling thread is working on in each of its records, while it lives.
class RequestScope {
public:
    explicit RequestScope(std::string request_info);
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;
    ~RequestScope();

private:
    std::string outer_;
};

class Logger {
public:
    explicit constexpr Logger(std::string_view name) : name_(name) {}

    bool is_enabled(Level level) const;

    template <class... Args>
    void debug(Template<Args...> pattern, const Args&... args) const {
        log(Level::debug, pattern, args...);
    }

    template <class... Args>
    void info(Template<Args...> pattern, const Args&... args) const {
        log(Level::info, pattern, args...);
    }

    template <class... Args>
    void warning(Template<Args...> pattern, const Args&... args) const {
        log(Level::warning, pattern, args...);
    }

    template <class... Args>
    void error(Template<Args...> pattern, const Args&... args) const {
        log(Level::error, pattern, args...);
    }

    template <class... Args>
    void critical(Template<Args...> pattern, const Args&... args) const {
        log(Level::critical, pattern, args...);
    }

    // An error with the traceback of `cause`.
    template <class... Args>
    void exception(const std::exception& cause, Template<Args...> pattern,
                   const Args&... args) const {
        write(Level::error, toolkit::format(pattern, args...), &cause);
    }

    template <class... Args>
    void log(Level level, Template<Args...> pattern, const Args&... args) const {
        if (is_enabled(level)) {
            write(level, toolkit::format(pattern, args...), nullptr);
        }
    }

private:
    void write(Level level, std::string message, const std::exception* cause) const;

    std::string_view name_;
};

// A duplicate of the standard error that the process started with. Whoever diverts descriptor 2
// asks for it first.
int console_descriptor();

}  // namespace toolkit::logging
