#include "toolkit/sql/codec.hpp"

#include <utility>

#include "toolkit/json.hpp"
#include "toolkit/text.hpp"

namespace toolkit::sql {
namespace {

template <class T>
const T& expect(const Value& value) {
    const T* held = std::get_if<T>(&value);
    return held != nullptr ? *held : throw DataError("A column holds a value of another type");
}

template <class T>
std::optional<Value> encode_if_any(const std::optional<T>& value) {
    return value ? std::optional(encode(*value)) : std::nullopt;
}

}  // namespace

std::int64_t Codec<std::int64_t>::decode(const Value& value) {
    return expect<std::int64_t>(value);
}

Value Codec<std::string>::encode(const std::string& text) {
    return text::is_utf8(text) ? text : throw DataError("A text is not valid UTF-8");
}

std::string Codec<std::string>::decode(const Value& value) {
    return expect<std::string>(value);
}

// In a fixed width, so that the order of the texts is the order of the times.
Value Codec<clock::Time>::encode(clock::Time time) {
    const auto fraction = time - std::chrono::floor<std::chrono::seconds>(time);
    return format("{}.{:06}", clock::format_utc(time, "%Y-%m-%d %H:%M:%S"), fraction.count());
}

clock::Time Codec<clock::Time>::decode(const Value& value) {
    const auto time = clock::parse_iso(expect<std::string>(value));
    return time ? *time : throw DataError("A column holds an invalid time");
}

Value Codec<Flag>::encode(Flag flag) {
    return flag.is_null() ? Null{} : sql::encode(static_cast<bool>(flag));
}

Flag Codec<Flag>::decode(const Value& value) {
    return std::holds_alternative<Null>(value) ? Flag() : Flag(sql::decode<bool>(value));
}

std::optional<Value> from_json(Kind kind, const Json& json) {
    if (json.is_null()) {
        return Null{};
    }
    if (json.is_string()) {
        return from_text(kind, json.get_ref<const std::string&>());
    }
    if (json.is_boolean() && kind == Kind::flag) {
        return encode(json.get<bool>());
    }
    if (json.is_number_integer() && kind == Kind::integer) {
        return from_text(kind, json.dump());  // Refuses what is too large for a signed number.
    }
    return std::nullopt;
}

std::optional<Value> from_text(Kind kind, std::string_view text) {
    switch (kind) {
    case Kind::integer:
        return encode_if_any(text::parse_integer(text));
    case Kind::flag:
        return encode_if_any(text::parse_flag(text));
    case Kind::text:
        return text::is_utf8(text) ? std::optional<Value>(std::string(text)) : std::nullopt;
    case Kind::time:
        return encode_if_any(clock::parse_iso(text));
    case Kind::opaque:
        break;
    }
    return std::nullopt;
}

}  // namespace toolkit::sql
