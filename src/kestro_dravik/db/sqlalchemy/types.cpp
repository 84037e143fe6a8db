#include "kestro_dravik/db/sqlalchemy/types.hpp"

#include <vector>

#include "kestro_dravik/settings.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik {
namespace {

constexpr Logger logger{"kestro_dravik.db.sqlalchemy.types"};

// On one line, with a blank after each comma and colon.
std::string to_stored_text(const Json& value) {
    if (!value.is_structured()) {
        return value.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
    }
    std::vector<std::string> parts;
    for (const auto& [name, element] : value.items()) {
        const std::string label = value.is_object() ? to_stored_text(name) + ": " : "";
        parts.push_back(label + to_stored_text(element));
    }
    const std::string list = text::join(parts, ", ");
    return value.is_object() ? '{' + list + '}' : '[' + list + ']';
}

}  // namespace

JSON::JSON(const Json& value) {
    if (!value.is_null()) {
        stored_ = to_stored_text(value);
    }
}

Json JSON::value() const {
    std::optional<Json> decoded = toolkit::parse_json(stored_.value_or("null"));
    if (!decoded) {
        logger.error("Invalid json field formatting.");
        return nullptr;
    }
    return std::move(*decoded);
}

JSON JSON::from_column(const toolkit::sql::Value& value) {
    JSON column;
    column.stored_ = toolkit::sql::decode<std::optional<std::string>>(value);
    return column;
}

bool JSON::assign_json(const Json& json) {
    *this = JSON(json);
    return true;
}

kestro_client::AesEngine database_cipher() {
    return {CONF().CONTROLLER_PASSWORD_KEY, "CONTROLLER_PASSWORD_KEY"};
}

}  // namespace kestro_dravik
