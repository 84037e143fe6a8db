// Loads a relation for a whole list of records in one query.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/db/models/base.hpp"

namespace kestro_dravik {

// The distinct ids that a member holds in these records, without the nulls.
template <class Records, class Member>
std::vector<Id> ids_in(const Records& records, Member member) {
    std::vector<Id> ids;
    for (const auto& record : records) {
        if (const std::optional<Id> id = std::invoke(member, record)) {
            ids.push_back(*id);
        }
    }
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The records in which `key` is one of `ids`, by key and oldest first within a key. That is the
// order of an index on the key alone, which the database then need not sort.
template <class T, class Owner, class Record = sql::RecordOf<Owner>>
std::vector<Record> load_where_in(T Owner::*key, const std::vector<Id>& ids) {
    if (ids.empty()) {
        return {};
    }
    Query<Record> query{.filters = col(key).in(ids)};
    if constexpr (HasId<Record>) {
        const auto by_key = col(key).asc();
        const auto by_age = col(&Record::id).asc();
        query.order_by = by_key.sql == by_age.sql ? by_age : by_key.then(by_age);
    }
    return sql::Mapper<Record>(get_db_session()).select(query);
}

// The far ends of a many-to-one relation.
template <class Record>
class ById {
public:
    explicit ById(const std::vector<Id>& ids) {
        for (Record& record : load_where_in(&Record::id, ids)) {
            records_.emplace(record.id, std::move(record));
        }
    }

    // Null for a null id, and for a record that has been deleted meanwhile.
    const Record* find(std::optional<Id> id) const {
        const auto found = id ? records_.find(*id) : records_.end();
        return found == records_.end() ? nullptr : &found->second;
    }

private:
    std::unordered_map<Id, Record> records_;
};

// The far ends of a one-to-many relation.
template <class Record>
class GroupedBy {
public:
    GroupedBy(Id Record::*owner, const std::vector<Id>& owner_ids)
        : records_(load_where_in(owner, owner_ids)) {
        for (const Record& record : records_) {
            groups_[record.*owner].push_back(&record);
        }
    }
    GroupedBy(const GroupedBy&) = delete;
    GroupedBy& operator=(const GroupedBy&) = delete;

    const std::vector<Record>& all() const { return records_; }

    const std::vector<const Record*>& of(Id owner_id) const {
        static const std::vector<const Record*> none;
        const auto found = groups_.find(owner_id);
        return found == groups_.end() ? none : found->second;
    }

private:
    std::vector<Record> records_;
    std::unordered_map<Id, std::vector<const Record*>> groups_;
};

}  // namespace kestro_dravik
