#include "kestro_dravik/questionnaire/questions.hpp"

#include <algorithm>

#include "kestro_dravik/core/i18.hpp"

namespace kestro_dravik::questionnaire {
namespace {

// As the operator would type it: a variant by its number.
std::optional<std::string> get_default_value(const Question& question) {
    const auto& variants = question.answer_variants;
    const auto& value = question.default_value->text;
    const auto variant = std::find(variants.begin(), variants.end(), value);
    return variant == variants.end() ? value : std::to_string(variant - variants.begin() + 1);
}

// A secret is not shown, only whether there is one.
std::optional<std::string> shown_default(const Question& question) {
    const auto value = get_default_value(question);
    const bool is_secret = question.typing == Typing::hidden && !value.value_or("").empty();
    return is_secret ? "********" : value;
}

std::string text_of(const Question& question) {
    std::string shown = question.question;
    if (question.default_value) {
        shown += format(" (Default: {0})", shown_default(question));
    }
    if (question.answer_variants.empty()) {
        return format("{0}: ({1})?", shown, _("must be {0}", question.type_fn.name));
    }
    shown += ": ";
    for (int number = 1; const std::string& variant : question.answer_variants) {
        shown += format("\n{}: {}", number++, variant);
    }
    return shown;
}

Answer check_variants(const std::vector<std::string>& variants, const std::string& typed) {
    const Answer answer = validation_fns::unsigned_int().convert(typed);
    const auto number = answer ? static_cast<std::size_t>(std::get<std::int64_t>(*answer)) : 0;
    return number >= 1 && number <= variants.size() ? Answer(variants[number - 1]) : std::nullopt;
}

Answer check_answer(const Question& question, const std::string& typed) {
    return question.answer_variants.empty() ? question.type_fn.convert(typed)
                                            : check_variants(question.answer_variants, typed);
}

Answer do_ask(const Question& question) {
    std::optional<std::string> typed = read_answer(text_of(question), question.typing);
    if (typed->empty() && question.default_value) {
        typed = get_default_value(question);
    }
    return typed ? check_answer(question, *typed) : std::nullopt;
}

}  // namespace

Answer Question::ask() const {
    Answer answer = do_ask(*this);
    while (!answer && !(default_value && !default_value->text)) {
        answer = do_ask(*this);
    }
    return answer;
}

}  // namespace kestro_dravik::questionnaire
