#include "toolkit/json.hpp"

#include <vector>

#include "toolkit/format.hpp"
#include "toolkit/text.hpp"

namespace toolkit {
namespace {

// Copying, comparing and printing a value recurse; adding a member searches those before it.
constexpr std::size_t max_depth = 64;
constexpr std::size_t max_members = 4096;

bool is_within_bounds(std::string_view text) {
    std::vector<std::size_t> members;  // Of each array or object that is open.
    bool in_string = false;
    for (std::size_t at = 0; at < text.size() && members.size() <= max_depth; ++at) {
        const char character = text[at];
        if (in_string) {
            at += character == '\\' ? 1 : 0;
            in_string = character != '"';
        } else if (character == '"') {
            in_string = true;
        } else if (character == '[' || character == '{') {
            members.push_back(0);
        } else if (members.empty()) {
            continue;
        } else if (character == ']' || character == '}') {
            members.pop_back();
        } else if (character == ':' && ++members.back() > max_members) {
            return false;
        }
    }
    return members.size() <= max_depth;
}

std::string to_literal(const Json& value) {
    if (value.is_string()) {
        return text::quote(value.get_ref<const std::string&>());
    }
    if (value.is_boolean()) {
        return format("{}", value.get<bool>());
    }
    if (!value.is_structured()) {
        return value.is_null() ? "None" : value.dump();
    }
    std::vector<std::string> parts;
    for (const auto& [name, element] : value.items()) {
        parts.push_back((value.is_object() ? text::quote(name) + ": " : "") + to_literal(element));
    }
    const std::string list = text::join(parts, ", ");
    return value.is_object() ? '{' + list + '}' : '[' + list + ']';
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
    // The parser would take a NUL for the end of the text.
    if (text.find('\0') != text.npos || !is_within_bounds(text)) {
        return std::nullopt;
    }
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return std::make_optional<Json>(std::move(value));
}

std::string dump_json(const Json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string to_text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : to_literal(value);
}

const Json& member(const Json& object, std::string_view name) {
    static const Json null;
    const auto found = object.find(name);
    return found == object.end() ? null : *found;
}

std::optional<std::string> text_member(const Json& object, std::string_view name) {
    const Json& value = member(object, name);
    return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
}

Json make_object(std::initializer_list<JsonMember> members, std::size_t spare) {
    Json::object_t object;
    object.reserve(members.size() + spare);
    for (const JsonMember& each : members) {
        object.emplace_back(each.name, std::move(each.value));
    }
    return Json(std::move(object));
}

}  // namespace toolkit
