// The kinds of answer that a question can ask for.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestro_dravik::questionnaire {

// Null while there is no acceptable answer.
using Answer = std::optional<std::variant<bool, std::int64_t, std::string>>;

struct Validator {
    std::string_view name;  // Shown in the question.
    std::function<Answer(const std::string&)> convert;
};

namespace validation_fns {

// "1", "true", "y", "yes" or their opposites, in any case.
Validator boolean();

Validator unsigned_int();

// A text of at most `limit` characters.
Validator limited_string(std::size_t limit);

// The same without Russian letters. It says so when it refuses an answer.
Validator limited_nonrus_string(std::size_t limit);

// Makes true of anything. It stands in a question whose variants decide.
Validator variability();

}  // namespace validation_fns
}  // namespace kestro_dravik::questionnaire
