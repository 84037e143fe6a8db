#include "kestro_client/functional/runner.hpp"

#include <cstdlib>
#include <map>
#include <ostream>

#include "kestro_client/functional/masking.hpp"
#include "toolkit/json.hpp"

namespace kestro_client::functional {
namespace {

using toolkit::make_object;
using toolkit::name_of;

Verdict judge(const Check& check) {
    try {
        check.run();
        return {Outcome::passed};
    } catch (const Verdict& verdict) {
        return verdict;
    } catch (const std::exception& error) {
        return {Outcome::error, error.what()};
    }
}

std::string with_causes(const Verdict& verdict) {
    try {
        if (verdict.cause) {
            std::rethrow_exception(verdict.cause);
        }
        return verdict.message;
    } catch (const std::exception& cause) {
        return format("{}\n{}", verdict.message, toolkit::traceback(cause));
    }
}

std::string_view description_of(const Check& check) {
    const char* language = std::getenv("LANGUAGE");
    const bool is_russian = language != nullptr && std::string_view(language).starts_with("ru");
    return is_russian ? check.russian : check.english;
}

std::string lines_about(const Check& check, Outcome outcome, const std::string& message) {
    std::string lines = format("{:<8} {}", text::to_upper(name_of(outcome)), description_of(check));
    if (outcome == Outcome::passed) {
        return message.empty() ? lines : format("{} ({})", lines, message);
    }
    for (const std::string& line : text::split(message, '\n')) {
        lines += format("\n{:<8} {}", "", line);
    }
    return lines;
}

}  // namespace

Json DetailedTestRunner::run(std::span<const Check> suite) const {
    Json checks = Json::array();
    std::map<Outcome, int> count;
    for (const Check& check : suite) {
        const Verdict verdict = judge(check);
        const std::string message =
            mask_url_credentials(debug ? with_causes(verdict) : verdict.message);
        report << lines_about(check, verdict.outcome, message) << std::endl;
        ++count[verdict.outcome];
        checks.push_back(make_object({
            {"name", check.name},
            {"description", make_object({{"en", check.english}, {"ru", check.russian}})},
            {"outcome", verdict.outcome},
            {"message", message},
        }));
    }
    report << format("\nPassed: {}, failed: {}, skipped: {}, errors: {}.\n", count[Outcome::passed],
                     count[Outcome::failed], count[Outcome::skipped], count[Outcome::error]);
    return make_object({{"successful", count[Outcome::failed] + count[Outcome::error] == 0},
                        {"checks", std::move(checks)}});
}

}  // namespace kestro_client::functional
