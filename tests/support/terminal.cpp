#include "support/terminal.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "support/program.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/text.hpp"

namespace support {
namespace {

using toolkit::file::Descriptor;

// Points one of our standard streams elsewhere while it lives.
class Diversion {
public:
    Diversion(int stream, const Descriptor& target) : stream_(stream), original_(dup(stream)) {
        dup2(target.get(), stream_);
    }
    Diversion(const Diversion&) = delete;
    Diversion& operator=(const Diversion&) = delete;
    ~Diversion() { dup2(original_.get(), stream_); }

private:
    int stream_;
    Descriptor original_;
};

Descriptor open_line(const Descriptor& keyboard) {
    if (unlockpt(keyboard.get()) != 0) {
        toolkit::throw_errno("unlockpt");
    }
    return toolkit::file::open(ptsname(keyboard.get()), O_RDWR | O_NOCTTY);
}

}  // namespace

Terminal::Terminal(Answers answers)
    : answers_(std::move(answers)),
      keyboard_(toolkit::file::open("/dev/ptmx", O_RDWR | O_NOCTTY)),
      line_(open_line(keyboard_)) {}

void Terminal::run(const std::function<void()>& dialog) {
    std::fflush(stdout);
    const std::jthread person(std::bind_front(&Terminal::attend, this));
    const Diversion input(STDIN_FILENO, line_);
    const Diversion output(STDOUT_FILENO, line_);
    dialog();
}

int Terminal::run_program(toolkit::process::Command command) {
    const ConfigFolder folder;
    command.at(0) = build_path("bin") / command.at(0);
    command.insert(command.begin(), {"setsid", "--ctty", "--wait"});
    const std::jthread person(std::bind_front(&Terminal::attend, this));
    const int line = line_.get();
    return toolkit::process::Child(command, {line, line, line}, folder.environment()).wait();
}

bool Terminal::echoes() const {
    termios modes{};
    return tcgetattr(line_.get(), &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

// Ends once the run is over and all that it printed has been read.
void Terminal::attend(const std::stop_token& stop) {
    pollfd output{.fd = keyboard_.get(), .events = POLLIN};
    for (bool is_over = false; !is_over;) {
        is_over = stop.stop_requested();
        while (poll(&output, 1, 20) > 0) {
            std::array<char, 4096> bytes{};
            const auto count = read(keyboard_.get(), bytes.data(), bytes.size());
            if (count <= 0) {
                return;
            }
            screen_ += toolkit::text::replace_all({bytes.begin(), bytes.begin() + count}, "\r", "");
            if (screen_.ends_with("\n->")) {
                type_next();
            }
        }
    }
}

void Terminal::type_next() {
    std::string keys = CTRL_D;
    if (!answers_.empty()) {
        keys = answers_.front();
        answers_.pop_front();
    }
    toolkit::file::write_all(keyboard_.get(),
                             keys == CTRL_C || keys == CTRL_D ? keys : keys + '\n');
}

}  // namespace support
