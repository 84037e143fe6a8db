// A pseudo-terminal with an operator at it.
#pragma once

#include <deque>
#include <functional>
#include <stop_token>
#include <string>

#include "toolkit/file.hpp"
#include "toolkit/process.hpp"

namespace support {

// Keys that are pressed without Enter. Ctrl-C reaches programs only, not functions.
inline constexpr const char* CTRL_C = "\x03";
inline constexpr const char* CTRL_D = "\x04";

// Types the next answer at each "->", and Ctrl-D once there is none left. It serves one run.
class Terminal {
public:
    using Answers = std::deque<std::string>;

    explicit Terminal(Answers answers);

    // With this terminal as the standard input and output of the test's own process.
    void run(const std::function<void()>& dialog);

    // As the controlling terminal of one of build/bin, which gets the test's settings. Gives its
    // exit status.
    int run_program(toolkit::process::Command command);

    // All that was shown, the echo of the typing included.
    const std::string& screen() const { return screen_; }

    bool echoes() const;

private:
    void attend(const std::stop_token& stop);
    void type_next();

    Answers answers_;
    toolkit::file::Descriptor keyboard_;
    toolkit::file::Descriptor line_;
    std::string screen_;
};

}  // namespace support
