// What passes to and from a database.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace toolkit::sql {

using Id = std::int64_t;
using Null = std::monostate;
using Value = std::variant<Null, std::int64_t, std::string>;
using Row = std::vector<Value>;

// SQL, or a piece of it, with a "?" for each parameter. Texts from outside are only ever
// parameters.
struct Statement {
    std::string text;
    std::vector<Value> parameters;

    Statement& operator+=(const Statement& more) {
        text += more.text;
        parameters.insert(parameters.end(), more.parameters.begin(), more.parameters.end());
        return *this;
    }
};

struct Result {
    std::vector<Row> rows;
    std::int64_t matched_rows = 0;  // Of an UPDATE or a DELETE.
    Id inserted_id = 0;
};

}  // namespace toolkit::sql
