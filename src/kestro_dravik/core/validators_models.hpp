// The checkers that a record lists, field by field, in its `_validators()`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/sql/table.hpp"

namespace kestro_dravik {

// Why a value is refused, translated; nothing for one that is acceptable.
using Refusal = std::optional<std::string>;

using TextChecker = std::function<Refusal(std::string_view field_name, const std::string& value)>;
using NumberChecker = std::function<Refusal(std::string_view field_name, std::int64_t value)>;

// Longer than `field_min` and at most `field_max` characters long.
TextChecker fits_limit(std::size_t field_min, std::size_t field_max);

// Both bounds are inclusive.
struct Bounds {
    std::optional<std::int64_t> min_value;
    std::optional<std::int64_t> max_value;
};
NumberChecker int_check(Bounds bounds = {});

Refusal is_uuid(std::string_view field_name, const std::string& value);
Refusal is_cidr(std::string_view field_name, const std::string& value);

template <class Record>
using Validators = std::vector<std::function<Refusal(const Record&)>>;

// Gives the refusal of the first checker that has one. A null is never checked.
template <class T, class Record, class... Checkers>
auto field(T Record::*member, Checkers... checkers) {
    return [=](const Record& record) {
        const std::string_view name = Record::table().column_of(member).name;
        Refusal refusal;
        if (const std::optional value = record.*member) {
            ((refusal = refusal ? refusal : checkers(name, *value)), ...);
        }
        return refusal;
    };
}

}  // namespace kestro_dravik
