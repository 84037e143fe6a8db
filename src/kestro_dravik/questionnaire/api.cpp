#include "kestro_dravik/questionnaire/api.hpp"

namespace kestro_dravik::questionnaire {
namespace {

std::vector<Question> construct_questions(const std::vector<QuestionPrimitive>& primitives) {
    std::vector<Question> questions;
    for (auto [question, answers_getter] : primitives) {
        if (answers_getter) {
            question.answer_variants = answers_getter();
        }
        if (!answers_getter || !question.answer_variants.empty()) {
            questions.push_back(std::move(question));
        }
    }
    return questions;
}

}  // namespace

Answers collect_answers(const std::vector<QuestionPrimitive>& question_primitives) {
    Answers answers;
    for (const Question& question : construct_questions(question_primitives)) {
        answers[question.attr] = question.ask();
    }
    return answers;
}

}  // namespace kestro_dravik::questionnaire
