#include "kestro_dravik/questionnaire/validators.hpp"

#include "kestro_dravik/common.hpp"
#include "kestro_dravik/questionnaire/console.hpp"
#include "toolkit/pattern.hpp"

namespace kestro_dravik::questionnaire::validation_fns {
namespace {

Answer to_boolean(const std::string& value) {
    const std::string word = text::to_lower(value);
    if (word == "1" || word == "true" || word == "y" || word == "yes") {
        return true;
    }
    if (word == "0" || word == "false" || word == "n" || word == "no") {
        return false;
    }
    return std::nullopt;
}

Answer to_unsigned(const std::string& value) {
    const auto number = text::parse_integer(value.substr(value.starts_with('+') ? 1 : 0));
    return number >= 0 ? Answer(*number) : std::nullopt;
}

bool fits(const std::string& value, std::size_t limit) {
    return text::is_utf8(value) && text::length(value) <= limit;
}

}  // namespace

Validator boolean() {
    return {"boolean", to_boolean};
}

Validator unsigned_int() {
    return {"unsigned_int", to_unsigned};
}

Validator limited_string(std::size_t limit) {
    return {"limited_string", [limit](const std::string& value) {
                return fits(value, limit) ? Answer(value) : std::nullopt;
            }};
}

Validator limited_nonrus_string(std::size_t limit) {
    static const toolkit::Pattern rus_char_re("[А-Яа-яёЁ]+");
    return {"limited_string", [limit](const std::string& value) -> Answer {
                if (fits(value, limit) && !rus_char_re.is_found_in(value)) {
                    return value;
                }
                echo("Bad value, type again, please.");
                return std::nullopt;
            }};
}

Validator variability() {
    return {"variability", [](const std::string& /*value*/) { return Answer(true); }};
}

}  // namespace kestro_dravik::questionnaire::validation_fns
