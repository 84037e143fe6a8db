// Operations on UTF-8 text, and the strict reading of numbers and flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit::text {

bool is_utf8(std::string_view bytes);

// The number of code points.
std::size_t length(std::string_view text);

// The first `count` code points.
std::string_view truncate(std::string_view text, std::size_t count);

// Without the ASCII white space at both ends.
std::string_view trim(std::string_view text);

// Letters outside ASCII stay as they are.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// One part more than there are separators; empty parts are kept.
std::vector<std::string> split(std::string_view text, char separator);

// The runs of characters between white space.
std::vector<std::string> words(std::string_view text);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Between single quotes, with quotes, backslashes and control characters escaped.
std::string quote(std::string_view text);

// On one line: a line break as \n, a tab as \t, any other control character as \xNN.
std::string escape_controls(std::string_view text);

// Decimal digits after an optional minus, and nothing else: "1abc", " 1" and "+1" give no value.
std::optional<std::int64_t> parse_integer(std::string_view text);

// A finite decimal number, and nothing else.
std::optional<double> parse_number(std::string_view text);

// "true", "yes", "on", "1" or their opposites, in any case.
std::optional<bool> parse_flag(std::string_view text);

}  // namespace toolkit::text
