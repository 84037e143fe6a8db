// Regular expressions in RE2's syntax, matched in linear time. "$" is the very end of the text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace toolkit {

class Pattern {
public:
    // Throws ValueError if the expression is malformed.
    explicit Pattern(std::string_view expression);

    bool matches_whole(std::string_view text) const;
    bool is_found_in(std::string_view text) const;

    // The groups of the first match; one that took no part is empty.
    std::optional<std::vector<std::string>> groups_in(std::string_view text) const;

    // In `replacement`, \0 stands for the match and \1 to \9 for its groups.
    std::string replace_all(std::string text, std::string_view replacement) const;

private:
    std::shared_ptr<const re2::RE2> compiled_;
};

}  // namespace toolkit
