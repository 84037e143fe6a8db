// The common ground of the records. A record is a plain struct: a column that may be null is an
// optional or a Flag, and a member's initialiser is the column's default. Relations are never
// loaded behind the caller's back.
#pragma once

#include <optional>
#include <string>

#include "kestro_dravik/common.hpp"
#include "toolkit/flag.hpp"
#include "toolkit/sql/mapper.hpp"

namespace kestro_dravik {

namespace sql = toolkit::sql;

using sql::Change;
using sql::Changes;
using sql::col;
using sql::Condition;
using sql::Filters;
using sql::Id;
using sql::Order;
using sql::Query;
using sql::set;
using toolkit::Flag;

template <class Derived>
struct BaseTimestampModel {
    using Record = Derived;

    Id id = 0;                              // Given by the database, from 1 upwards.
    std::optional<clock::Time> created_at;  // Set at the insert, unless the record has its own.
    std::optional<clock::Time> updated_at;  // Set by each update that changes the row.
    sql::Snapshot snapshot;

    bool is_stored() const { return id != 0; }

    // The id as forms show it: null until the record is stored.
    std::optional<Id> stored_id() const { return is_stored() ? std::optional(id) : std::nullopt; }
};

template <class Record>
concept HasId = std::derived_from<Record, BaseTimestampModel<Record>>;

// The table of a record that derives from BaseTimestampModel, given the columns of its own.
template <class Record>
sql::Table<Record> timestamped_table(std::string_view name, std::vector<sql::Column<Record>> own) {
    own.insert(own.begin(), {{"id", &Record::id},
                             {"created_at", &Record::created_at},
                             {"updated_at", &Record::updated_at}});
    return {name, std::move(own)};
}

}  // namespace kestro_dravik
