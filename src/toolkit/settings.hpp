// Settings as plain structs: a member's initialiser is its default, and the struct's `fields()`
// ties each member to its key.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/clock.hpp"
#include "toolkit/json_fwd.hpp"
#include "toolkit/logging.hpp"
#include "toolkit/secret.hpp"

namespace toolkit::settings {

// Names the key and what it must be, never its value.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a value, or each element of a list, must be beyond its type.
struct Rule {
    std::function<bool(std::string_view)> accepts;
    std::string expectation;  // Completes "KEY must be ...".
};

Rule at_least(int least);
Rule between(int least, int most);
Rule positive();
Rule one_of(std::vector<std::string> words);

struct Field;
using Fields = std::vector<Field>;

struct Field {
    using Target = std::variant<bool*, int*, double*, clock::Seconds*, logging::Level*,
                                std::string*, Secret*, std::vector<std::string>*, Fields>;

    std::string_view key;
    Target target;
    Rule rule;
};

enum class UnknownKeys { refuse, ignore };

// Stores the values of a mapping that yaml::load gave. A missing or null key keeps its default.
void read(const Fields& fields, const Json& values, UnknownKeys unknown_keys);

// Every setting with its value, the secrets masked.
Json list(const Fields& fields);

}  // namespace toolkit::settings
