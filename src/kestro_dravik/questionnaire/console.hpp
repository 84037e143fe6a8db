// The lines that every dialog prints and reads. Errors are those of toolkit/terminal.hpp.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/terminal.hpp"

namespace kestro_dravik::questionnaire {

using toolkit::terminal::Typing;

// Prints one line.
void echo(std::string_view msg);

// Shows the question and gives the line typed after "->", without the white space around it.
std::string read_answer(std::string_view question, Typing typing = Typing::shown);

// The same in lower case.
std::string read_choice(std::string_view question);

// Asks until the answer is one of `letters`. An empty answer is `preset`.
char choose(std::string_view question, std::string_view letters, char preset);

}  // namespace kestro_dravik::questionnaire
