#pragma once

#include <optional>
#include <string>

#include "kestro_client/helpers/crypto.hpp"
#include "toolkit/sql/codec.hpp"

namespace kestro_client {

// A nullable text column that is encrypted by the engine that `get_engine` gives. It is encrypted
// in memory too, so records can be read and listed without the key, and only `reveal` and the
// constructors throw EncryptionError.
template <AesEngine (*get_engine)()>
class EncryptedString {
public:
    EncryptedString() = default;
    EncryptedString(std::nullopt_t) {}
    EncryptedString(const std::string& plain) : stored_(get_engine().encrypt(plain)) {}
    EncryptedString(const char* plain) : EncryptedString(std::string(plain)) {}

    bool is_null() const { return !stored_; }

    std::optional<std::string> reveal() const {
        return stored_ ? std::optional(get_engine().decrypt(*stored_)) : std::nullopt;
    }

    toolkit::sql::Value to_column() const { return toolkit::sql::encode(stored_); }

    static EncryptedString from_column(const toolkit::sql::Value& value) {
        EncryptedString column;
        column.stored_ = toolkit::sql::decode<std::optional<std::string>>(value);
        return column;
    }

    bool assign_json(const Json& json) {
        const auto value = toolkit::sql::from_json(toolkit::sql::Kind::text, json);
        if (value) {
            const auto* plain = std::get_if<std::string>(&*value);
            *this = plain != nullptr ? EncryptedString(*plain) : EncryptedString();
        }
        return value.has_value();
    }

private:
    std::optional<std::string> stored_;
};

}  // namespace kestro_client
