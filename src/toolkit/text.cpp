#include "toolkit/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace toolkit::text {
namespace {

constexpr std::string_view white_space = " \t\n\v\f\r";

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// The size of the character that `bytes` starts with, or 0 if it is malformed (RFC 3629).
std::size_t leading_character_size(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes.front());
    if (lead < 0x80) {
        return 1;
    }
    const std::size_t size = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead < 0xC2 || lead > 0xF4 || bytes.size() < size ||
        !std::ranges::all_of(bytes.substr(1, size - 1), is_continuation)) {
        return 0;
    }
    const auto next = static_cast<unsigned char>(bytes[1]);
    const bool overlong = (lead == 0xE0 && next < 0xA0) || (lead == 0xF0 && next < 0x90);
    const bool no_character = (lead == 0xED && next > 0x9F) || (lead == 0xF4 && next > 0x8F);
    return overlong || no_character ? 0 : size;
}

std::string shift_letters(std::string_view text, char from, char to) {
    std::string result(text);
    for (char& character : result) {
        if (character >= from && character < from + 26) {
            character = static_cast<char>(character - from + to);
        }
    }
    return result;
}

template <class Number>
std::optional<Number> parse_whole(std::string_view text) {
    Number number{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc{} && stop == end ? std::optional(number) : std::nullopt;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t size = leading_character_size(bytes);
        if (size == 0) {
            return false;
        }
        bytes.remove_prefix(size);
    }
    return true;
}

std::size_t length(std::string_view text) {
    return text.size() - static_cast<std::size_t>(std::ranges::count_if(text, is_continuation));
}

std::string_view truncate(std::string_view text, std::size_t count) {
    for (std::size_t end = 0; end < text.size(); ++end) {
        if (!is_continuation(text[end]) && count-- == 0) {
            return text.substr(0, end);
        }
    }
    return text;
}

std::string_view trim(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(white_space), text.size()));
    return text.substr(0, text.find_last_not_of(white_space) + 1);
}

std::string to_lower(std::string_view text) {
    return shift_letters(text, 'A', 'a');
}

std::string to_upper(std::string_view text) {
    return shift_letters(text, 'a', 'A');
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (auto end = text.find(separator); end != text.npos; end = text.find(separator)) {
        parts.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    parts.emplace_back(text);
    return parts;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> found;
    for (text = trim(text); !text.empty(); text = trim(text.substr(found.back().size()))) {
        found.emplace_back(text.substr(0, text.find_first_of(white_space)));
    }
    return found;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    return fmt::to_string(fmt::join(parts, separator));
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    for (auto at = text.find(from); at != text.npos && !from.empty(); at = text.find(from)) {
        result.append(text.substr(0, at)).append(to);
        text.remove_prefix(at + from.size());
    }
    return result.append(text);
}

std::string quote(std::string_view text) {
    std::string result = "'";
    for (const char character : text) {
        if (character == '\'' || character == '\\') {
            result += {'\\', character};
        } else if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
            result += fmt::format("\\x{:02x}", character);
        } else {
            result += character;
        }
    }
    return result + '\'';
}

std::string escape_controls(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char character : text) {
        if (character == '\n') {
            result += "\\n";
        } else if (character == '\t') {
            result += "\\t";
        } else if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
            result += fmt::format("\\x{:02x}", character);
        } else {
            result += character;
        }
    }
    return result;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    return parse_whole<std::int64_t>(text);
}

std::optional<double> parse_number(std::string_view text) {
    const auto number = parse_whole<double>(text);
    return number && std::isfinite(*number) ? number : std::nullopt;
}

std::optional<bool> parse_flag(std::string_view text) {
    const std::string word = to_lower(text);
    if (word == "true" || word == "yes" || word == "on" || word == "1") {
        return true;
    }
    if (word == "false" || word == "no" || word == "off" || word == "0") {
        return false;
    }
    return std::nullopt;
}

}  // namespace toolkit::text
