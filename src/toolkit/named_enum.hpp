// Enumerations that are written as words. One opts in by declaring, beside itself,
//     constexpr std::array<std::string_view, N> names_of(Enum);
// with a name for each enumerator in order. Messages, JSON and columns then all use those names.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace toolkit {

template <class T>
concept NamedEnum = std::is_enum_v<T> && requires(T value) {
    names_of(value);
};

template <NamedEnum Enum>
constexpr std::string_view name_of(Enum value) {
    return names_of(value).at(static_cast<std::size_t>(value));
}

template <NamedEnum Enum>
constexpr std::optional<Enum> from_name(std::string_view name) {
    const auto names = names_of(Enum{});
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name) {
            return static_cast<Enum>(index);
        }
    }
    return std::nullopt;
}

}  // namespace toolkit
