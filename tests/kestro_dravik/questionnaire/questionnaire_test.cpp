#include "kestro_dravik/questionnaire/api.hpp"
#include "support/terminal.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::questionnaire {
namespace {

using namespace std::literals;
using namespace validation_fns;

TEST(Validators, ConvertOrRefuse) {
    const std::vector<std::tuple<Validator, std::string, Answer>> cases{
        {boolean(), "YeS", true},
        {boolean(), "0", false},
        {boolean(), "ok", {}},
        {boolean(), "", {}},
        {unsigned_int(), "0", 0},
        {unsigned_int(), "+7", 7},
        {unsigned_int(), "-1", {}},
        {unsigned_int(), "12abc", {}},
        {unsigned_int(), "", {}},
        {unsigned_int(), "99999999999999999999", {}},
        {limited_string(3), "", ""s},
        {limited_string(3), "три", "три"s},
        {limited_string(3), "four", {}},
        {limited_string(3), "\xD1", {}},
        {limited_nonrus_string(3), "їλa", "їλa"s},
        {limited_nonrus_string(3), "aёb", {}},
        {limited_nonrus_string(3), "four", {}},
        {variability(), "", true},
    };
    for (const auto& [validator, typed, expected] : cases) {
        EXPECT_EQ(validator.convert(typed), expected) << validator.name << ' ' << typed;
    }
}

TEST(Questionnaire, RepeatsAQuestionUntilItsAnswerIsAccepted) {
    const auto letters = [] { return std::vector{"a"s, "b"s}; };
    const auto nothing = [] { return std::vector<std::string>{}; };
    support::Terminal terminal({"2", "n", "0", "3", "b", "\u00A0 2 ", "ё", " Secret "});
    Answers answers;

    terminal.run([&] {
        answers = collect_answers({
            {{"Sure", "sure", boolean()}},
            {{"Dropped", "dropped", variability()}, nothing},
            {{"Letter", "letter", variability()}, letters},
            {{.question = "Key",
              .attr = "key",
              .type_fn = limited_nonrus_string(9),
              .typing = Typing::hidden}},
        });
    });

    EXPECT_EQ(answers, (Answers{{"sure", false}, {"letter", "b"s}, {"key", "Secret"s}}));
    EXPECT_EQ(terminal.screen(), "Sure: (must be boolean)?\n->2\n"
                                 "Sure: (must be boolean)?\n->n\n"
                                 "Letter: \n1: a\n2: b\n->0\n"
                                 "Letter: \n1: a\n2: b\n->3\n"
                                 "Letter: \n1: a\n2: b\n->b\n"
                                 "Letter: \n1: a\n2: b\n->\u00A0 2 \n"
                                 "Key: (must be limited_string)?\n->\n"
                                 "Bad value, type again, please.\n"
                                 "Key: (must be limited_string)?\n->\n");
    EXPECT_TRUE(terminal.echoes());
}

// Enter gives the default, which passes the validator like a typed answer. Only a null default
// ends the question after one answer.
TEST(Questionnaire, AsksAQuestionWithADefaultUntilItsAnswerIsAccepted) {
    struct Case {
        std::vector<std::string> variants;
        DefaultValue preset;
        support::Terminal::Answers typed;
        Answer expected;
        std::string shown;
    };
    const std::vector<Case> cases{
        {{}, {"abc"}, {""}, "abc"s, "Q (Default: abc): (must be limited_string)?\n"},
        {{},
         {"abc"},
         {"too long", ""},
         "abc"s,
         "Q (Default: abc): (must be limited_string)?\n"
         "->too long\nQ (Default: abc): "},
        {{}, {}, {""}, {}, "Q (Default: None): "},
        {{"a", "b"}, {"b"}, {""}, "b"s, "Q (Default: 2): \n1: a\n2: b\n"},
        {{"a", "b"}, {"c"}, {"", "1"}, "a"s, "Q (Default: c): \n1: a\n2: b\n->\nQ (Default: c): "},
    };
    for (const Case& each : cases) {
        const Question question{"Q", "q", limited_string(5), each.variants, each.preset};
        support::Terminal terminal(each.typed);
        Answer answer;

        terminal.run([&] { answer = question.ask(); });

        EXPECT_EQ(answer, each.expected) << each.shown;
        EXPECT_THAT(terminal.screen(), testing::StartsWith(each.shown));
    }
}

TEST(Questionnaire, AHiddenAnswerShowsOnlyThatThereIsADefault) {
    for (const auto& [preset, shown] : {std::pair("secret", "********"), std::pair("", "")}) {
        const Question question{.question = "Key",
                                .attr = "key",
                                .type_fn = limited_string(9),
                                .default_value = DefaultValue{preset},
                                .typing = Typing::hidden};
        support::Terminal terminal({""});
        Answer answer;

        terminal.run([&] { answer = question.ask(); });

        EXPECT_EQ(answer, Answer(std::string(preset)));
        EXPECT_EQ(terminal.screen(),
                  "Key (Default: " + std::string(shown) + "): (must be limited_string)?\n->\n");
    }
}

TEST(Questionnaire, TheEndOfInputIsNoAnswerAndBringsTheEchoBack) {
    support::Terminal terminal({support::CTRL_D});

    EXPECT_THROW(terminal.run([] { read_answer("Key", Typing::hidden); }),
                 toolkit::terminal::EndOfInput);
    EXPECT_TRUE(terminal.echoes());
}

}  // namespace
}  // namespace kestro_dravik::questionnaire
