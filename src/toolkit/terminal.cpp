#include "toolkit/terminal.hpp"

#include <array>
#include <cerrno>
#include <optional>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "toolkit/errors.hpp"
#include "toolkit/file.hpp"
#include "toolkit/interrupt.hpp"
#include "toolkit/text.hpp"

namespace toolkit::terminal {
namespace {

// Turns the terminal's echo off while it lives.
class HiddenTyping {
public:
    HiddenTyping() {
        if (tcgetattr(STDIN_FILENO, &original_) != 0) {
            throw_errno("tcgetattr");
        }
        termios hidden = original_;
        hidden.c_lflag = (hidden.c_lflag & ~tcflag_t{ECHO}) | ECHONL;
        // These keys would leave the program without passing the destructor.
        hidden.c_cc[VQUIT] = hidden.c_cc[VSUSP] = _POSIX_VDISABLE;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &hidden) != 0) {
            throw_errno("tcsetattr");
        }
    }
    HiddenTyping(const HiddenTyping&) = delete;
    HiddenTyping& operator=(const HiddenTyping&) = delete;
    ~HiddenTyping() { tcsetattr(STDIN_FILENO, TCSANOW, &original_); }

private:
    termios original_{};
};

void await_input() {
    std::array<pollfd, 2> sources{{{.fd = STDIN_FILENO, .events = POLLIN},
                                   {.fd = interrupt::descriptor(), .events = POLLIN}}};
    if (TEMP_FAILURE_RETRY(poll(sources.data(), sources.size(), -1)) < 0) {
        throw_errno("poll");
    }
    interrupt::check();
}

// Null at the end of the input.
std::optional<char> read_byte() {
    while (true) {
        await_input();
        char byte = 0;
        const auto count = read(STDIN_FILENO, &byte, 1);
        if (count >= 0) {
            return count == 1 ? std::optional(byte) : std::nullopt;
        }
        if (errno != EINTR) {
            throw_errno("standard input");
        }
    }
}

}  // namespace

void write(std::string_view text) {
    if (!file::write_all(STDOUT_FILENO, text)) {
        throw_errno("standard output");
    }
}

std::string read_line(std::string_view prompt, Typing typing) {
    std::optional<HiddenTyping> hiding;
    if (typing == Typing::hidden && isatty(STDIN_FILENO) != 0) {
        hiding.emplace();
    }
    write(prompt);

    std::string line;
    auto byte = read_byte();
    for (; byte && *byte != '\n'; byte = read_byte()) {
        line += *byte;
    }
    if (!byte && text::trim(line).empty()) {
        throw EndOfInput();
    }
    return line;
}

}  // namespace toolkit::terminal
