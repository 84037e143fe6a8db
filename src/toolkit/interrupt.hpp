// The request to stop: Ctrl-C, SIGTERM, or SIGHUP when the terminal goes away. It stays pending,
// for every thread, until it is cleared.
#pragma once

namespace toolkit {

// Thrown where a thread notices the request. It is no std::exception, so that it passes the
// handlers that log an error and go on.
struct KeyboardInterrupt {};

namespace interrupt {

// From now on SIGINT, SIGTERM and SIGHUP request a stop instead of ending the process, and a
// blocking system call that they hit fails with EINTR. A lost terminal must not end a tool before
// it has switched back on what it switched off.
void catch_signals();

void request() noexcept;
void clear();
bool is_requested();

// Whether SIGTERM or SIGHUP has ever come, for a dialog in which Ctrl-C abandons only one step.
bool was_terminated();

// Throws KeyboardInterrupt if a stop is requested.
void check();

// Readable while a stop is requested, for those who wait in poll(). Never read from it.
int descriptor();

// Hides the request from the calling thread while it lives, for work that is to be finished.
class Shield {
public:
    Shield();
    Shield(const Shield&) = delete;
    Shield& operator=(const Shield&) = delete;
    ~Shield();

private:
    bool was_shielded_;
};

}  // namespace interrupt
}  // namespace toolkit
