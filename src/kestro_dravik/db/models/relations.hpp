// Loads a relation for a whole list of records in one query.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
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

// The records in which `key` is one of `ids`, by key, and oldest first within a key where they
// have an age.
//
// Ids that lie close together, as those of a page of nodes do, are read as a range: one walk along
// the index, where a list would have the database seek each id. The few records in the gaps are
// then left out here. So is the order made here: the database gives nearly that order as it walks
// an index, but sorts the whole answer when asked where an index holds another column too.
template <class T, class Owner, class Record = sql::RecordOf<Owner>>
std::vector<Record> load_where_in(T Owner::*key, const std::vector<Id>& ids) {
    if (ids.empty()) {
        return {};
    }
    const auto [low, high] = std::ranges::minmax(ids);
    const std::uint64_t span =
        static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1;
    const bool is_dense = span <= 2 * ids.size();
    Query<Record> query{.filters = is_dense ? Filters<Record>{col(key) >= low, col(key) <= high}
                                            : Filters<Record>{col(key).in(ids)}};
    std::vector<Record> records = sql::Mapper<Record>(get_db_session()).select(query);
    if (is_dense) {
        std::vector<bool> is_wanted(span);
        for (const Id id : ids) {
            is_wanted[static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low)] = true;
        }
        std::erase_if(records, [&](const Record& record) {
            const Id id = record.*key;
            return !is_wanted[static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low)];
        });
    }
    if constexpr (HasId<Record>) {
        std::ranges::sort(records, {}, [key](const Record& record) {
            return std::pair<Id, Id>(record.*key, record.id);
        });
    } else {
        std::ranges::stable_sort(records, {}, key);
    }
    return records;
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
        : owner_(owner), records_(load_where_in(owner, owner_ids)) {}

    const std::vector<Record>& all() const { return records_; }

    // In the order of load_where_in, which keeps each owner's records together.
    std::span<const Record> of(Id owner_id) const {
        const auto [first, last] = std::ranges::equal_range(records_, owner_id, {}, owner_);
        return {first, last};
    }

private:
    Id Record::*owner_;
    std::vector<Record> records_;
};

}  // namespace kestro_dravik
