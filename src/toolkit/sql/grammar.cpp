#include "toolkit/sql/grammar.hpp"

#include <algorithm>
#include <limits>

#include "toolkit/format.hpp"
#include "toolkit/sql/errors.hpp"

namespace toolkit::sql::grammar {
namespace {

void add_to_list(std::string& list, std::string_view element) {
    list.append(list.empty() ? "" : ", ").append(element);
}

}  // namespace

std::string identifier(std::string_view name) {
    return format("`{}`", name);
}

Statement comparison(std::string_view column, std::string_view relation, const Value& value) {
    if (std::holds_alternative<Null>(value) && (relation == "=" || relation == "<>")) {
        return {format("`{}` IS {}", column, relation == "=" ? "NULL" : "NOT NULL")};
    }
    return {format("`{}` {} ?", column, relation), {value}};
}

// Long lists of integers are written out: a statement can have only so many parameters.
Statement membership(std::string_view column, const std::vector<Value>& values) {
    constexpr std::size_t long_list = 8;
    if (values.empty()) {
        return {"0 = 1"};
    }
    Statement list;
    for (const Value& value : values) {
        const auto* number = std::get_if<std::int64_t>(&value);
        if (number != nullptr && values.size() >= long_list) {
            add_to_list(list.text, std::to_string(*number));
        } else {
            add_to_list(list.text, "?");
            list.parameters.push_back(value);
        }
    }
    list.text = format("`{}` IN ({})", column, list.text);
    return list;
}

Statement either(const Statement& left, const Statement& right) {
    Statement both{format("({} OR ", left.text), left.parameters};
    return both += {right.text + ')', right.parameters};
}

Statement negation(const Statement& condition) {
    return {format("NOT ({})", condition.text), condition.parameters};
}

void add_condition(Statement& where, const Statement& condition) {
    where.text += where.text.empty() ? " WHERE " : " AND ";
    where += condition;
}

Statement paging(std::optional<std::int64_t> offset, std::optional<std::int64_t> limit) {
    if (!offset && !limit) {
        return {};
    }
    if (std::min(offset.value_or(0), limit.value_or(0)) < 0) {
        throw DataError("An offset or a limit is negative");
    }
    return {" LIMIT ? OFFSET ?",
            {limit.value_or(std::numeric_limits<std::int64_t>::max()), offset.value_or(0)}};
}

Statement select(std::string_view table, const std::vector<std::string_view>& columns) {
    std::string list;
    for (const std::string_view column : columns) {
        add_to_list(list, identifier(column));
    }
    return {format("SELECT {} FROM `{}`", list, table)};
}

Statement count(std::string_view table) {
    return {format("SELECT COUNT(*) FROM `{}`", table)};
}

Statement insert(std::string_view table, const std::vector<Assignment>& values) {
    Statement statement;
    std::string columns;
    std::string marks;
    for (const auto& [column, value] : values) {
        add_to_list(columns, identifier(column));
        add_to_list(marks, "?");
        statement.parameters.push_back(value);
    }
    statement.text = format("INSERT INTO `{}` ({}) VALUES ({})", table, columns, marks);
    return statement;
}

Statement update(std::string_view table, const std::vector<Assignment>& values) {
    Statement statement;
    for (const auto& [column, value] : values) {
        add_to_list(statement.text, identifier(column) + " = ?");
        statement.parameters.push_back(value);
    }
    statement.text = format("UPDATE `{}` SET {}", table, statement.text);
    return statement;
}

Statement remove(std::string_view table) {
    return {format("DELETE FROM `{}`", table)};
}

}  // namespace toolkit::sql::grammar
