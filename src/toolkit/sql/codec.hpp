// How each type that a record's member may have is stored. `encode` and `decode` throw DataError
// for a value that the column, or the member, cannot hold.
#pragma once

#include <concepts>
#include <optional>
#include <string>

#include "toolkit/clock.hpp"
#include "toolkit/flag.hpp"
#include "toolkit/json_fwd.hpp"
#include "toolkit/named_enum.hpp"
#include "toolkit/sql/errors.hpp"
#include "toolkit/sql/statement.hpp"

namespace toolkit::sql {

// What a column can be compared with.
enum class Kind { integer, flag, text, time, opaque };

template <class T>
struct Codec;

template <class T>
Value encode(const T& value) {
    return Codec<T>::encode(value);
}

template <class T>
T decode(const Value& value) {
    return Codec<T>::decode(value);
}

template <>
struct Codec<std::int64_t> {
    static constexpr Kind kind = Kind::integer;
    static Value encode(std::int64_t number) { return number; }
    static std::int64_t decode(const Value& value);
};

template <>
struct Codec<bool> {
    static constexpr Kind kind = Kind::flag;
    static Value encode(bool flag) { return std::int64_t{flag ? 1 : 0}; }
    static bool decode(const Value& value) { return sql::decode<std::int64_t>(value) != 0; }
};

template <>
struct Codec<std::string> {
    static constexpr Kind kind = Kind::text;
    static Value encode(const std::string& text);
    static std::string decode(const Value& value);
};

template <>
struct Codec<clock::Time> {
    static constexpr Kind kind = Kind::time;
    static Value encode(clock::Time time);
    static clock::Time decode(const Value& value);
};

template <class T>
struct Codec<std::optional<T>> {
    static constexpr Kind kind = Codec<T>::kind;

    static Value encode(const std::optional<T>& value) {
        return value ? sql::encode(*value) : Null{};
    }

    static std::optional<T> decode(const Value& value) {
        return std::holds_alternative<Null>(value) ? std::nullopt
                                                   : std::optional(sql::decode<T>(value));
    }
};

template <>
struct Codec<Flag> {
    static constexpr Kind kind = Kind::flag;
    static Value encode(Flag flag);
    static Flag decode(const Value& value);
};

template <NamedEnum Enum>
struct Codec<Enum> {
    static constexpr Kind kind = Kind::text;
    static Value encode(Enum value) { return std::string(name_of(value)); }

    static Enum decode(const Value& value) {
        const auto known = from_name<Enum>(sql::decode<std::string>(value));
        return known ? *known : throw DataError("A column holds an unknown word");
    }
};

// A type of a higher layer that has its own stored form.
template <class T>
concept ColumnType = requires(const T& member, const Value& stored) {
    { member.to_column() } -> std::convertible_to<Value>;
    { T::from_column(stored) } -> std::same_as<T>;
};

template <ColumnType T>
struct Codec<T> {
    static constexpr Kind kind = Kind::opaque;
    static Value encode(const T& member) { return member.to_column(); }
    static T decode(const Value& value) { return T::from_column(value); }
};

// The value that a column of that kind would store for a JSON value, if they go together.
std::optional<Value> from_json(Kind kind, const Json& json);

// The same for a text from a URL: "1abc" is no value of an integer column.
std::optional<Value> from_text(Kind kind, std::string_view text);

}  // namespace toolkit::sql
