// Ties a plain struct, a record, to a table. The record offers `static const Table<R>& table()`.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "toolkit/sql/codec.hpp"

namespace toolkit::sql {

template <class Record>
struct Column {
    template <class T, class Owner>
    Column(std::string_view name, T Owner::*member)
        : name(name),
          kind(Codec<T>::kind),
          address_in([member](const Record& record) -> const void* { return &(record.*member); }),
          get([member](const Record& record) { return encode(record.*member); }),
          put([member](Record& record, const Value& value) { record.*member = decode<T>(value); }),
          assign([member](Record& record, const Json& json) {
              return assign_json(record.*member, json);
          }) {}

    std::string_view name;
    Kind kind;
    std::function<const void*(const Record&)> address_in;
    std::function<Value(const Record&)> get;
    std::function<void(Record&, const Value&)> put;

    // False, with nothing changed, if the member cannot hold that JSON value.
    std::function<bool(Record&, const Json&)> assign;

private:
    template <class T>
    static bool assign_json(T& member, const Json& json) {
        if constexpr (requires { member.assign_json(json); }) {
            return member.assign_json(json);
        } else {
            try {
                const std::optional<Value> value = from_json(Codec<T>::kind, json);
                if (value) {
                    member = decode<T>(*value);
                }
                return value.has_value();
            } catch (const DataError&) {
                return false;
            }
        }
    }
};

template <class Record>
struct Table {
    std::string_view name;
    std::vector<Column<Record>> columns;

    const Column<Record>* find(std::string_view column_name) const {
        const auto found = std::ranges::find(columns, column_name, &Column<Record>::name);
        return found == columns.end() ? nullptr : &*found;
    }

    template <class T, class Owner>
    const Column<Record>& column_of(T Owner::*member) const {
        static const Record sample{};
        for (const Column<Record>& column : columns) {
            if (column.address_in(sample) == &(sample.*member)) {
                return column;
            }
        }
        throw std::logic_error("The member is not a column");
    }

    Row to_row(const Record& record) const {
        Row row;
        row.reserve(columns.size());
        for (const Column<Record>& column : columns) {
            row.push_back(column.get(record));
        }
        return row;
    }

    Record from_row(const Row& row) const {
        Record record{};
        for (std::size_t index = 0; index < columns.size(); ++index) {
            columns[index].put(record, row[index]);
        }
        return record;
    }
};

// The record that a member belongs to. A base class of records names it as `Record`.
template <class Owner>
struct RecordOwning {
    using type = Owner;
};

template <class Owner>
requires requires {
    typename Owner::Record;
}
struct RecordOwning<Owner> {
    using type = typename Owner::Record;
};

template <class Owner>
using RecordOf = typename RecordOwning<Owner>::type;

}  // namespace toolkit::sql
