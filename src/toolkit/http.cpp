#include "toolkit/http.hpp"

#include <algorithm>

#include <strings.h>

#include "toolkit/errors.hpp"

namespace toolkit::http {
namespace {

auto is_named(std::string_view name) {
    return [name](const Headers::Field& field) {
        return field.first.size() == name.size() &&
               strncasecmp(field.first.data(), name.data(), name.size()) == 0;
    };
}

bool breaks_line(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

Headers::Headers(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) {
        add(name, value);
    }
}

std::optional<std::string> Headers::get(std::string_view name) const {
    const auto found = std::ranges::find_if(fields_, is_named(name));
    return found == fields_.end() ? std::nullopt : std::optional(found->second);
}

void Headers::add(std::string name, std::string value) {
    if (breaks_line(name) || breaks_line(value)) {
        throw ValueError("An HTTP header holds a line break.");
    }
    fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
    std::erase_if(fields_, is_named(name));
    add(std::move(name), std::move(value));
}

}  // namespace toolkit::http
