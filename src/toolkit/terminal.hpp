// Talking to a person on the standard streams, without buffers. A stream that fails is a
// std::system_error, and a stop request during a read is a KeyboardInterrupt.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace toolkit::terminal {

class EndOfInput : public std::runtime_error {
public:
    EndOfInput() : std::runtime_error("The input ended while an answer was awaited.") {}
};

enum class Typing { shown, hidden };

void write(std::string_view text);

// Writes the prompt and gives the next line without its end. Throws EndOfInput if none comes.
std::string read_line(std::string_view prompt, Typing typing = Typing::shown);

}  // namespace toolkit::terminal
