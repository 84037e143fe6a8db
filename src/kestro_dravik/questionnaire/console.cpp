#include "kestro_dravik/questionnaire/console.hpp"

#include "kestro_dravik/common.hpp"
#include "toolkit/pattern.hpp"

namespace kestro_dravik::questionnaire {

void echo(std::string_view msg) {
    toolkit::terminal::write(format("{}\n", msg));
}

std::string read_answer(std::string_view question, Typing typing) {
    // Beyond ASCII too: a pasted value often brings a no-break space along.
    static const toolkit::Pattern margins(R"(^[\s\v\x85\pZ]+|[\s\v\x85\pZ]+$)");
    echo(question);
    return margins.replace_all(toolkit::terminal::read_line("->", typing), "");
}

std::string read_choice(std::string_view question) {
    return text::to_lower(read_answer(question));
}

char choose(std::string_view question, std::string_view letters, char preset) {
    while (true) {
        const std::string answer = read_choice(question);
        if (answer.empty()) {
            return preset;
        }
        if (answer.size() == 1 && letters.find(answer) != letters.npos) {
            return answer.front();
        }
    }
}

}  // namespace kestro_dravik::questionnaire
