// The column types of the system's own.
#pragma once

#include <optional>
#include <string>

#include "kestro_client/helpers/db/columns.hpp"
#include "kestro_dravik/common.hpp"

namespace kestro_dravik {

// A structured value, stored as JSON text in pure ASCII; JSON's null is SQL's NULL.
class JSON {
public:
    JSON() = default;
    JSON(const Json& value);

    // Null, after logging an error, if the stored text is no JSON.
    Json value() const;

    toolkit::sql::Value to_column() const { return toolkit::sql::encode(stored_); }
    static JSON from_column(const toolkit::sql::Value& value);
    bool assign_json(const Json& json);

    friend bool operator==(const JSON&, const JSON&) = default;

private:
    std::optional<std::string> stored_;
};

// The cipher under CONTROLLER_PASSWORD_KEY. Throws EncryptionError if that is not set.
kestro_client::AesEngine database_cipher();

using EncryptedString = kestro_client::EncryptedString<database_cipher>;

}  // namespace kestro_dravik
