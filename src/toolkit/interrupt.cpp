#include "toolkit/interrupt.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <utility>

#include <sys/eventfd.h>

#include "toolkit/errors.hpp"

namespace toolkit::interrupt {
namespace {

std::atomic<bool> requested{false};
std::atomic<bool> terminated{false};
thread_local bool shielded = false;

int shared_event() {
    static const int event = [] {
        const int made = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (made < 0) {
            throw_errno("eventfd");
        }
        return made;
    }();
    return event;
}

void on_signal(int signal) {
    const int saved = errno;
    if (signal != SIGINT) {
        terminated = true;
    }
    request();
    errno = saved;
}

}  // namespace

void catch_signals() {
    shared_event();  // Made here, so that the handler only has to write to it.
    struct sigaction action {};
    action.sa_handler = on_signal;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            throw_errno("sigaction");
        }
    }
}

void request() noexcept {
    requested = true;
    eventfd_write(shared_event(), 1);
}

void clear() {
    eventfd_t count = 0;
    requested = false;
    eventfd_read(shared_event(), &count);
}

bool is_requested() {
    return requested && !shielded;
}

bool was_terminated() {
    return terminated;
}

void check() {
    if (is_requested()) {
        throw KeyboardInterrupt{};
    }
}

int descriptor() {
    return shielded ? -1 : shared_event();
}

Shield::Shield() : was_shielded_(std::exchange(shielded, true)) {}

Shield::~Shield() {
    shielded = was_shielded_;
}

}  // namespace toolkit::interrupt
