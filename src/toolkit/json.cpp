#include "toolkit/json.hpp"

#include <unordered_map>
#include <vector>

#include "toolkit/format.hpp"
#include "toolkit/text.hpp"

namespace toolkit {
namespace {

// Copying, comparing and printing a value recurse; finding a member searches those before it.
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

// As Json resolves a name given twice: in the place of the first, with the value of the last.
void resolve_repeated_names(Json::object_t& object) {
    Json::object_t::Container& members = object;  // Whose [] counts places, not names.
    std::unordered_map<std::string_view, std::size_t> first_of;
    first_of.reserve(members.size());
    bool is_repeated = false;
    for (std::size_t at = 0; at < members.size(); ++at) {
        const auto [first, is_new] = first_of.try_emplace(members[at].first, at);
        if (!is_new) {
            members[first->second].second = std::move(members[at].second);
            is_repeated = true;
        }
    }
    if (!is_repeated) {
        return;
    }
    Json::object_t::Container resolved;
    resolved.reserve(first_of.size());
    for (std::size_t at = 0; at < members.size(); ++at) {
        if (first_of.at(members[at].first) == at) {
            resolved.emplace_back(members[at].first, std::move(members[at].second));
        }
    }
    members.swap(resolved);
}

// Builds the tree as the parser reads the text. Json's own builder searches an object's members for
// the name of each that it adds, in time that grows with the square of their number; here they are
// appended, and names given twice are resolved once each object is complete.
class TreeBuilder final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t& /*text*/) override {
        return add(value);
    }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t /*size*/) override { return open(Json::object()); }
    bool key(string_t& name) override {
        open_.back()->get_ref<Json::object_t&>().emplace_back(std::move(name), nullptr);
        return true;
    }
    bool end_object() override {
        resolve_repeated_names(open_.back()->get_ref<Json::object_t&>());
        open_.pop_back();
        return true;
    }

    bool start_array(std::size_t /*size*/) override { return open(Json::array()); }
    bool end_array() override {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override {
        return false;
    }

    Json take() && { return std::move(root_); }

private:
    // Only the innermost open value grows, so that those around it stay where they are.
    Json& place(Json value) {
        if (open_.empty()) {
            return root_ = std::move(value);
        }
        Json& container = *open_.back();
        if (container.is_array()) {
            auto& elements = container.get_ref<Json::array_t&>();
            return elements.emplace_back(std::move(value));
        }
        return container.get_ref<Json::object_t&>().back().second = std::move(value);
    }

    bool add(Json value) {
        place(std::move(value));
        return true;
    }

    bool open(Json empty) {
        open_.push_back(&place(std::move(empty)));
        return true;
    }

    Json root_;
    std::vector<Json*> open_;
};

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
    TreeBuilder builder;
    if (!Json::sax_parse(text, &builder)) {
        return std::nullopt;
    }
    return std::make_optional<Json>(std::move(builder).take());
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
