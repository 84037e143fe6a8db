// A list of questions, asked one after the other. Errors are those of toolkit/terminal.hpp.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestro_dravik/questionnaire/questions.hpp"

namespace kestro_dravik::questionnaire {

struct QuestionPrimitive {
    Question question;

    // Gives the variants when the questionnaire starts. If it gives none, the question is dropped.
    std::function<std::vector<std::string>()> answers_getter;
};

// By `attr`. Of two questions with the same, the later holds.
using Answers = std::map<std::string, Answer>;

Answers collect_answers(const std::vector<QuestionPrimitive>& question_primitives);

}  // namespace kestro_dravik::questionnaire
