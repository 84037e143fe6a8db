// How values read in messages: a null as None, flags as True and False, an error as its text, and
// a type of ours as the `to_string` declared beside it says.
#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/core.h>

#include "toolkit/json_fwd.hpp"
#include "toolkit/named_enum.hpp"

namespace toolkit {

template <class T>
concept Number = std::is_arithmetic_v<T> && !std::same_as<T, bool>;

template <class T>
concept Text = std::same_as<T, std::string> || std::same_as<T, std::string_view> ||
               std::same_as < std::decay_t<const T>,
const char* > || std::same_as<T, char*>;

template <class T>
auto printable(const std::optional<T>& value) -> std::string;

// Numbers stay numbers, so that a template can ask for their precision.
template <class T>
auto printable(const T& value) {
    if constexpr (std::same_as<T, bool>) {
        return std::string_view(value ? "True" : "False");
    } else if constexpr (Number<T>) {
        return value;
    } else if constexpr (Text<T>) {
        return std::string_view(value);
    } else if constexpr (NamedEnum<T>) {
        return name_of(value);
    } else if constexpr (std::derived_from<T, std::exception>) {
        return std::string_view(value.what());
    } else if constexpr (requires { value.native(); }) {
        return std::string_view(value.native());
    } else if constexpr (std::same_as<T, Json>) {
        return to_text(value);
    } else {
        return std::string(to_string(value));
    }
}

template <class T>
auto printable(const std::optional<T>& value) -> std::string {
    return value ? fmt::format("{}", printable(*value)) : "None";
}

// A template whose placeholders are checked against the arguments when it is compiled.
template <class... Args>
using Template = fmt::format_string<decltype(printable(std::declval<const Args&>()))...>;

template <class... Args>
std::string format(Template<Args...> pattern, const Args&... args) {
    return fmt::format(pattern, printable(args)...);
}

// For a template that is known only at run time, such as a translation; never for data.
template <class... Args>
std::string fill(std::string_view pattern, const Args&... args) {
    return fmt::format(fmt::runtime(pattern), printable(args)...);
}

}  // namespace toolkit
