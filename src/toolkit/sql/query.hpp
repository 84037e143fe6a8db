// Typed conditions, orderings and changes:
//     col(&Node::is_reserved) == true      col(&Node::id).desc()      set(&Node::title, "db-1")
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "toolkit/sql/grammar.hpp"
#include "toolkit/sql/table.hpp"

namespace toolkit::sql {

template <class Record>
struct Condition {
    Statement sql;

    friend Condition operator||(const Condition& left, const Condition& right) {
        return {grammar::either(left.sql, right.sql)};
    }

    friend Condition operator!(const Condition& condition) {
        return {grammar::negation(condition.sql)};
    }
};

// Conditions that must all hold.
template <class Record>
class Filters {
public:
    Filters() = default;
    Filters(const Condition<Record>& condition) { add(condition); }
    Filters(std::initializer_list<Condition<Record>> conditions) {
        for (const auto& condition : conditions) {
            add(condition);
        }
    }

    void add(const Condition<Record>& condition) { grammar::add_condition(where_, condition.sql); }

    const Statement& where_clause() const { return where_; }

private:
    Statement where_;
};

template <class Record>
struct Order {
    std::string sql;

    // Orders the rows that this one leaves equal.
    Order then(const Order& next) const { return {sql + ", " + next.sql}; }
};

template <class Record>
struct Query {
    Filters<Record> filters;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> limit;
    std::optional<Order<Record>> order_by;
    bool for_update = false;  // Keeps other writers from the rows until the transaction ends.
};

// As in SQL, a null in the column satisfies no comparison except `== std::nullopt`.
template <class Record, class T>
class ColumnRef {
public:
    explicit ColumnRef(std::string_view name) : name_(name) {}

    Condition<Record> operator==(const T& value) const { return compare("=", value); }
    Condition<Record> operator!=(const T& value) const { return compare("<>", value); }
    Condition<Record> operator<(const T& value) const { return compare("<", value); }
    Condition<Record> operator>(const T& value) const { return compare(">", value); }
    Condition<Record> operator<=(const T& value) const { return compare("<=", value); }
    Condition<Record> operator>=(const T& value) const { return compare(">=", value); }

    template <class Range = std::initializer_list<T>>
    Condition<Record> in(const Range& values) const {
        std::vector<Value> encoded;
        encoded.reserve(std::ranges::size(values));
        for (const auto& value : values) {
            encoded.push_back(encode<T>(value));
        }
        return {grammar::membership(name_, encoded)};
    }

    Order<Record> asc() const { return {grammar::identifier(name_)}; }
    Order<Record> desc() const { return {grammar::identifier(name_) + " DESC"}; }

private:
    Condition<Record> compare(std::string_view relation, const T& value) const {
        static_assert(!ColumnType<T>, "Equal values need not be stored alike.");
        return {grammar::comparison(name_, relation, encode(value))};
    }

    std::string_view name_;
};

template <class T, class Owner>
ColumnRef<RecordOf<Owner>, T> col(T Owner::*member) {
    return ColumnRef<RecordOf<Owner>, T>(RecordOf<Owner>::table().column_of(member).name);
}

// The column equals what a text from a URL spells; no row does if it spells no such value.
template <class Record>
Condition<Record> equals_text(const Column<Record>& column, std::string_view text) {
    const std::optional<Value> value = from_text(column.kind, text);
    return {grammar::membership(column.name, value ? Row{*value} : Row{})};
}

template <class Record>
using Change = std::function<void(Record&)>;

template <class Record>
using Changes = std::vector<Change<Record>>;

template <class T, class Owner>
Change<RecordOf<Owner>> set(T Owner::*member, std::type_identity_t<T> value) {
    return [member, value = std::move(value)](RecordOf<Owner>& record) { record.*member = value; };
}

}  // namespace toolkit::sql
