#include "toolkit/pattern.hpp"

#include <re2/re2.h>

#include "toolkit/errors.hpp"
#include "toolkit/format.hpp"

namespace toolkit {

Pattern::Pattern(std::string_view expression)
    : compiled_(std::make_shared<const RE2>(expression, RE2::Quiet)) {
    if (!compiled_->ok()) {
        throw ValueError(format("Invalid pattern: {}", compiled_->error()));
    }
}

bool Pattern::matches_whole(std::string_view text) const {
    return RE2::FullMatch(text, *compiled_);
}

bool Pattern::is_found_in(std::string_view text) const {
    return RE2::PartialMatch(text, *compiled_);
}

std::optional<std::vector<std::string>> Pattern::groups_in(std::string_view text) const {
    const int count = compiled_->NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> match(static_cast<std::size_t>(count));
    if (!compiled_->Match(text, 0, text.size(), RE2::UNANCHORED, match.data(), count)) {
        return std::nullopt;
    }
    return std::vector<std::string>(match.begin() + 1, match.end());
}

std::string Pattern::replace_all(std::string text, std::string_view replacement) const {
    RE2::GlobalReplace(&text, *compiled_, replacement);
    return text;
}

}  // namespace toolkit
