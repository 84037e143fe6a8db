#include "toolkit/interrupt.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <sys/eventfd.h>

#include "toolkit/errors.hpp"

namespace toolkit::interrupt {
namespace {

std::atomic<bool> requested{false};
std::atomic<bool> terminated{false};

void on_signal(int signal) {
    const int saved = errno;
    if (signal == SIGTERM) {
        terminated = true;
    }
    request();
    errno = saved;
}

}  // namespace

void catch_signals() {
    descriptor();  // Made here, so that the handler only has to write to it.
    struct sigaction action {};
    action.sa_handler = on_signal;
    for (const int signal : {SIGINT, SIGTERM}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            throw_errno("sigaction");
        }
    }
}

void request() noexcept {
    requested = true;
    eventfd_write(descriptor(), 1);
}

void clear() {
    eventfd_t count = 0;
    requested = false;
    eventfd_read(descriptor(), &count);
}

bool is_requested() {
    return requested;
}

bool was_terminated() {
    return terminated;
}

void check() {
    if (requested) {
        throw KeyboardInterrupt{};
    }
}

int descriptor() {
    static const int event = [] {
        const int made = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (made < 0) {
            throw_errno("eventfd");
        }
        return made;
    }();
    return event;
}

}  // namespace toolkit::interrupt
