// One check of an installation. It passes by returning or ends with a verdict; any exception that
// escapes it makes it an error.
#pragma once

#include <array>
#include <exception>
#include <string>
#include <string_view>

namespace kestro_client::functional {

struct Check {
    std::string_view name;
    void (*run)();
    std::string_view english;
    std::string_view russian;
};

enum class Outcome { passed, failed, skipped, error };

constexpr std::array<std::string_view, 4> names_of(Outcome /*any*/) {
    return {"passed", "failed", "skipped", "error"};
}

// It is no std::exception, so that it passes the check's own handlers.
struct Verdict {
    Outcome outcome;
    std::string message;
    std::exception_ptr cause = std::current_exception();
};

// Each ends the check. Inside a handler, the error that was caught becomes the cause.
[[noreturn]] void pass(std::string finding);
[[noreturn]] void fail(std::string advice);
[[noreturn]] void skip(std::string reason);

}  // namespace kestro_client::functional
