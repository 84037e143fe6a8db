#include "kestro_client/api/schema_types.hpp"

#include "toolkit/pattern.hpp"

namespace kestro_client::api {

using toolkit::make_object;

toolkit::json_schema::Formats body_formats() {
    auto formats = toolkit::json_schema::standard_formats();
    formats["name"] = [](std::string_view value) {
        static const toolkit::Pattern flaw(R"([\p{Cc}\p{Cf}\p{Zl}\p{Zp}]|^\p{Zs}|\p{Zs}$)");
        return !flaw.is_found_in(value);
    };
    formats["flag"] = [](std::string_view value) { return text::parse_flag(value).has_value(); };
    return formats;
}

Json null_type() {
    return make_object({{"type", "null"}});
}

Json boolean_type() {
    return make_object({{"type", Json::array({"boolean", "string"})}, {"format", "flag"}});
}

bool bool_from_string(const Json& flag, bool fallback) {
    return flag.is_null() ? fallback : text::parse_flag(toolkit::to_text(flag)).value_or(fallback);
}

Json closed_object(Json properties, const std::vector<std::string>& required) {
    Json schema = make_object({{"type", "object"},
                               {"properties", std::move(properties)},
                               {"additionalProperties", false}});
    if (!required.empty()) {  // Draft 4 allows no empty list.
        schema["required"] = required;
    }
    return schema;
}

Json wrapped(const std::string& name, Json schema) {
    return closed_object(make_object({{name, std::move(schema)}}), {name});
}

}  // namespace kestro_client::api
