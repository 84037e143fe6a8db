#include "toolkit/ping.hpp"

#include <stdexcept>

#include "toolkit/format.hpp"
#include "toolkit/interrupt.hpp"
#include "toolkit/process.hpp"

namespace toolkit::ping {
namespace {

constexpr clock::Seconds knock_timeout{0.2};

int run_ping(const std::string& host, int requests, std::optional<clock::Seconds> wait,
             const process::Options& options = {}) {
    process::Command command{"ping", "-c", std::to_string(requests)};
    if (wait) {
        command.insert(command.end(), {"-W", format("{:.3f}", wait->count())});
    }
    command.insert(command.end(), {"--", host});
    const auto result = process::run(command, options);
    // Ctrl-C reaches the child too, which then ends with the status of a silent host.
    interrupt::check();
    return result.status;
}

}  // namespace

bool answers(const std::string& host, int requests, std::optional<clock::Seconds> wait) {
    const int status = run_ping(host, requests, wait);
    if (status < 0) {
        throw std::runtime_error(format("The ping of {} was ended by signal {}.", host, -status));
    }
    return status == 0;
}

void knock(const std::string& host) {
    run_ping(host, 1, std::nullopt, {.timeout = knock_timeout});
}

}  // namespace toolkit::ping
