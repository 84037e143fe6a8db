// The one place where SQL is put together, in what SQLite and MariaDB both understand. Names come
// from tables declared in code; values become parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/sql/statement.hpp"

namespace toolkit::sql::grammar {

struct Assignment {
    std::string_view column;
    Value value;
};

std::string identifier(std::string_view name);

Statement comparison(std::string_view column, std::string_view relation, const Value& value);
Statement membership(std::string_view column, const std::vector<Value>& values);
Statement either(const Statement& left, const Statement& right);
Statement negation(const Statement& condition);

// A WHERE clause starts out empty.
void add_condition(Statement& where, const Statement& condition);

Statement paging(std::optional<std::int64_t> offset, std::optional<std::int64_t> limit);

Statement select(std::string_view table, const std::vector<std::string_view>& columns);
Statement count(std::string_view table);
Statement insert(std::string_view table, const std::vector<Assignment>& values);
Statement update(std::string_view table, const std::vector<Assignment>& values);
Statement remove(std::string_view table);

}  // namespace toolkit::sql::grammar
