// JSON values, and the safe way to read them from outside.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "toolkit/json_fwd.hpp"
#include "toolkit/named_enum.hpp"

namespace toolkit {

// No value for text that is no JSON, that nests more than 64 levels deep, or that has an object
// with more than 4,096 members.
std::optional<Json> parse_json(std::string_view text);

// Compact text. Bytes that are no UTF-8 are replaced rather than refused.
std::string dump_json(const Json& value);

// The member of that name; null when there is none or `object` is no object.
const Json& member(const Json& object, std::string_view name);

// The member of that name, if it is a text.
std::optional<std::string> text_member(const Json& object, std::string_view name);

struct JsonMember {
    std::string_view name;
    mutable Json value;  // Moved out of the initialiser list.
};

// An object of members with distinct names, with space for `spare` more. Several times faster than
// Json's own braces, and never mistaken for an array.
Json make_object(std::initializer_list<JsonMember> members, std::size_t spare = 0);

}  // namespace toolkit

// An empty optional is null.
template <class T>
struct nlohmann::adl_serializer<std::optional<T>> {
    static void to_json(toolkit::Json& json, const std::optional<T>& value) {
        json = value ? toolkit::Json(*value) : toolkit::Json();
    }

    static void from_json(const toolkit::Json& json, std::optional<T>& value) {
        value = json.is_null() ? std::nullopt : std::optional(json.get<T>());
    }
};

template <toolkit::NamedEnum Enum>
struct nlohmann::adl_serializer<Enum> {
    static void to_json(toolkit::Json& json, Enum value) { json = toolkit::name_of(value); }
};
