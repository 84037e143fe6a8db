// A validator of JSON Schema, draft 4, for these keywords: type, enum, anyOf, oneOf; minimum,
// maximum; minLength, maxLength, pattern, format; items, minItems, uniqueItems; properties,
// patternProperties, additionalProperties, required. An "integer" fits into std::int64_t.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolkit/json_fwd.hpp"

namespace toolkit::json_schema {

// The schema asks for something that would go unchecked.
class UnsupportedSchema : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Never repeats the offending value, which may be a secret.
struct Violation {
    std::string path;     // Like "block.hosts[2]"; empty for the document itself.
    std::string problem;  // Like "must be a string".
};

// "'block.hosts[2]' must be a string", or "the document must be an object".
std::string to_string(const Violation& violation);

using Formats = std::map<std::string, std::function<bool(std::string_view)>>;

// "hostname", "ipv4", "ipv6" and "uuid", the last also without its hyphens.
Formats standard_formats();

class Schema {
public:
    using Check = std::function<std::optional<Violation>(const Json&)>;

    // Without `formats`, the keyword "format" asserts nothing.
    explicit Schema(const Json& document, const std::optional<Formats>& formats = std::nullopt);

    std::optional<Violation> first_violation(const Json& value) const { return check_(value); }

private:
    Check check_;
};

}  // namespace toolkit::json_schema
