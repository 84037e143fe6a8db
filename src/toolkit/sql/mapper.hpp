// Reads and writes records.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "toolkit/sql/query.hpp"
#include "toolkit/sql/session.hpp"

namespace toolkit::sql {

// The row that a record was read from. A record that has one, as its member `snapshot`, can be
// written back without touching the columns that it did not change.
using Snapshot = std::shared_ptr<const Row>;

template <class Record>
class Mapper {
public:
    explicit Mapper(Session& session) : session_(session) {}

    std::vector<Record> select(const Query<Record>& query) const {
        // The records' snapshots share the rows, which are freed with the last of them.
        const auto rows =
            std::make_shared<const std::vector<Row>>(session_.execute(to_statement(query)).rows);
        std::vector<Record> records;
        records.reserve(rows->size());
        for (const Row& row : *rows) {
            records.push_back(Record::table().from_row(row));
            if constexpr (requires { records.back().snapshot; }) {
                records.back().snapshot = Snapshot(rows, &row);
            }
        }
        return records;
    }

    std::int64_t count(const Filters<Record>& filters) const {
        const Result result = execute(grammar::count(Record::table().name), filters);
        return decode<std::int64_t>(result.rows.at(0).at(0));
    }

    // Gives the id that the database has chosen.
    Id insert(const Record& record) const {
        const auto values =
            values_of(record, [](const auto& column) { return column.name != "id"; });
        return session_.execute(grammar::insert(Record::table().name, values)).inserted_id;
    }

    // Writes the columns in which `record` differs from `before` to the rows that match.
    void update(const Record& record, const Record& before, const Filters<Record>& filters) const {
        const auto values = values_of(
            record, [&](const auto& column) { return column.get(record) != column.get(before); });
        if (!values.empty()) {
            execute(grammar::update(Record::table().name, values), filters);
        }
    }

    // Gives the number of rows that matched.
    std::int64_t remove(const Filters<Record>& filters) const {
        return execute(grammar::remove(Record::table().name), filters).matched_rows;
    }

private:
    Result execute(Statement statement, const Filters<Record>& filters) const {
        return session_.execute(statement += filters.where_clause());
    }

    Statement to_statement(const Query<Record>& query) const {
        static const Statement select_all = [] {
            std::vector<std::string_view> names;
            for (const auto& column : Record::table().columns) {
                names.push_back(column.name);
            }
            return grammar::select(Record::table().name, names);
        }();
        Statement statement = select_all;
        statement += query.filters.where_clause();
        statement.text += query.order_by ? " ORDER BY " + query.order_by->sql : "";
        statement += grammar::paging(query.offset, query.limit);
        statement.text += query.for_update ? session_.engine().backend().lock_rows : "";
        return statement;
    }

    template <class Wanted>
    static std::vector<grammar::Assignment> values_of(const Record& record, Wanted is_wanted) {
        std::vector<grammar::Assignment> values;
        for (const auto& column : Record::table().columns) {
            if (is_wanted(column)) {
                values.push_back({column.name, column.get(record)});
            }
        }
        return values;
    }

    Session& session_;
};

}  // namespace toolkit::sql
