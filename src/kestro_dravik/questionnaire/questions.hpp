// One question on the console. Errors are those of toolkit/terminal.hpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_dravik/questionnaire/console.hpp"
#include "kestro_dravik/questionnaire/validators.hpp"

namespace kestro_dravik::questionnaire {

// What an empty answer stands for. It passes the validator like a typed one.
struct DefaultValue {
    std::optional<std::string> text;
};

struct Question {
    std::string question;  // Translated already.
    std::string attr;      // The key of its answer.
    Validator type_fn;

    // If there are any, they are offered by number, and `type_fn` is not used.
    std::vector<std::string> answer_variants;

    std::optional<DefaultValue> default_value;
    Typing typing = Typing::shown;

    // Asks until an answer is accepted, the default included. A default of null ends it after one
    // answer, which may then be null. A hidden answer's default is shown masked.
    Answer ask() const;
};

}  // namespace kestro_dravik::questionnaire
