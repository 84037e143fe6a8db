#pragma once

#include <optional>
#include <string>

#include "toolkit/format.hpp"

namespace toolkit {

// True, false or null. A condition asks whether it is true, where std::optional<bool> would say
// yes to a false.
class Flag {
public:
    constexpr Flag() = default;
    constexpr Flag(std::nullopt_t) {}
    constexpr Flag(bool value) : value_(value) {}
    Flag(const void*) = delete;

    constexpr explicit operator bool() const { return value_ == true; }
    constexpr bool is_null() const { return !value_.has_value(); }

    friend constexpr bool operator==(const Flag&, const Flag&) = default;
    friend std::string to_string(const Flag& flag) { return printable(flag.value_); }

    template <std::same_as<Json> Value>
    friend void to_json(Value& json, const Flag& flag) {
        json = flag.value_;
    }

private:
    std::optional<bool> value_;
};

}  // namespace toolkit
