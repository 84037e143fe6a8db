// The generic data manager. A domain manager derives from it, naming itself and its record:
//
//     class NodeManager : public BaseDBManager<NodeManager, Node> { ... };
//
// and replaces an operation by declaring one of the same name, from which it may call `Base::`'s.
// The operations reach each other through the domain manager, so a replacement holds everywhere.
//
// Records are values: a writer leaves its argument alone and gives the record as it is now stored.
// Invalid data is a ValueError, and then nothing is written; the database's own errors pass.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/core/exceptions.hpp"
#include "kestro_dravik/db/models/base.hpp"

namespace kestro_dravik {

// An argument that is a record or the id of one.
template <class Record>
struct Ref {
    Ref(Id id) : id(id) {}
    Ref(const Record& record) : id(record.id), record(&record) {}

    Id id;
    const Record* record = nullptr;
};

template <class Manager, class Record>
class BaseDBManager {
public:
    using Base = BaseDBManager;
    using model = Record;

    static std::optional<Order<Record>> default_order_field() {
        if constexpr (HasId<Record>) {
            return col(&Record::id).asc();
        } else {
            return std::nullopt;
        }
    }

    // Shapes every read of records.
    static Query<Record> filter_query(Query<Record> query) {
        if (!query.order_by) {
            query.order_by = Manager::default_order_field();
        }
        return query;
    }

    // Throws ValueError to refuse a record.
    static void validate_instance(const Record& /*instance*/) {}

    static std::vector<Record> get_many(const Query<Record>& query = {}) {
        return mapper().select(Manager::filter_query(query));
    }

    // The first in the manager's order.
    static std::optional<Record> find_first(const Filters<Record>& filters) {
        return first_of(Manager::get_many({.filters = filters, .limit = 1}));
    }

    // Throws MultipleResultsFound.
    static std::optional<Record> find_one(const Filters<Record>& filters) {
        return at_most_one({.filters = filters});
    }

    // Throws NoResultFound or MultipleResultsFound.
    static Record get_one(const Filters<Record>& filters) { return found(find_one(filters)); }

    static Record get_instance(Ref<Record> instance) {
        return instance.record ? *instance.record : Manager::get_one(has_id(instance.id));
    }

    // Reads the row anew, and keeps other writers from it until the caller's transaction ends.
    static Record lock(Ref<Record> instance) {
        return found(at_most_one({.filters = has_id(instance.id), .for_update = true}));
    }

    static std::int64_t count(const Filters<Record>& filters = {}) {
        return mapper().count(filters);
    }

    static bool exists(const Filters<Record>& filters = {}) { return count(filters) > 0; }

    // Stores the record as a new one, whatever id it carries.
    static Record create(Record instance) { return Manager::save(as_new(std::move(instance))); }

    // Those before a failure stay created.
    static std::vector<Record> create_all(std::vector<Record> instances) {
        for (Record& instance : instances) {
            instance = Manager::create(std::move(instance));
        }
        return instances;
    }

    // A new, validated record that is not stored.
    static Record create_instance(Record instance) {
        instance = as_new(std::move(instance));
        Manager::validate_instance(instance);
        return instance;
    }

    // Inserts a new record. Of one that was read, it writes the columns changed since.
    static Record save(Record instance) {
        check(instance);
        if constexpr (HasId<Record>) {
            return found(at_most_one({.filters = has_id(write(std::move(instance)))}));
        } else {
            mapper().insert(instance);
            return instance;
        }
    }

    // Applies the changes to the row as it is now, however old the caller's copy is.
    static Record update_one(Ref<Record> instance, const Changes<Record>& changes) {
        sql::Transaction transaction(get_db_session());
        Record record = lock(instance);
        for (const auto& change : changes) {
            change(record);
        }
        record.id = instance.id;
        record = Manager::save(std::move(record));
        transaction.commit();
        return record;
    }

    // Saves all of them or none.
    static void update_many(const std::vector<Record>& instances) {
        for (const Record& instance : instances) {
            check(instance);
        }
        sql::Transaction transaction(get_db_session());
        for (const Record& instance : instances) {
            write(instance);
        }
        transaction.commit();
    }

    static void remove(Ref<Record> instance) { drop(has_id(Manager::get_instance(instance).id)); }

    // Those before a failure stay removed.
    template <class RecordsOrIds = std::vector<Record>>
    static void remove_all(const RecordsOrIds& instances) {
        for (const auto& instance : instances) {
            Manager::remove(instance);
        }
    }

    // Removes all that match in one statement, and gives their number.
    static std::int64_t drop(const Filters<Record>& filters = {}) {
        return mapper().remove(filters);
    }

protected:
    static Condition<Record> has_id(Id id) { return col(&Record::id) == id; }

    // For a `key` that the schema keeps unique: of callers that race, all get the winner's record.
    static Record get_or_create(const Filters<Record>& key, Record instance) {
        if (auto stored = find_one(key)) {
            return std::move(*stored);
        }
        try {
            return Manager::create(std::move(instance));
        } catch (const sql::UniqueViolation&) {
            return get_one(key);
        }
    }

private:
    static sql::Mapper<Record> mapper() { return sql::Mapper<Record>(get_db_session()); }

    static std::optional<Record> at_most_one(Query<Record> query) {
        query.limit = 2;
        std::vector<Record> records = mapper().select(Manager::filter_query(std::move(query)));
        if (records.size() > 1) {
            throw MultipleResultsFound(
                format("Multiple rows were found in {}.", Record::table().name));
        }
        return first_of(std::move(records));
    }

    static std::optional<Record> first_of(std::vector<Record> records) {
        return records.empty() ? std::nullopt : std::optional(std::move(records.front()));
    }

    static Record found(std::optional<Record> record) {
        if (!record) {
            throw NoResultFound(format("No row was found in {}.", Record::table().name));
        }
        return std::move(*record);
    }

    static Record as_new(Record record) {
        if constexpr (HasId<Record>) {
            record.id = 0;
            record.snapshot = nullptr;
        }
        return record;
    }

    // For a record that was made by hand, what its row holds now.
    static Record as_read(const Record& record) {
        return record.snapshot ? Record::table().from_row(*record.snapshot)
                               : found(at_most_one({.filters = has_id(record.id)}));
    }

    static void check(const Record& record) {
        if constexpr (requires { record.check_change_from(record); }) {
            if (record.is_stored()) {
                record.check_change_from(as_read(record));
            }
        }
        Manager::validate_instance(record);
    }

    // The rows that other processes judge by their age are dated by the database's clock.
    static clock::Time insert_time() {
        if constexpr (requires { Record::is_dated_by_database; }) {
            return database_now();
        } else {
            return clock::now();
        }
    }

    static Id write(Record record) {
        if (!record.is_stored()) {
            record.created_at = record.created_at.value_or(insert_time());
            return mapper().insert(record);
        }
        const Record before = as_read(record);
        const bool has_changed = Record::table().to_row(record) != Record::table().to_row(before);
        if (has_changed && record.updated_at == before.updated_at) {
            record.updated_at = clock::now();
        }
        mapper().update(record, before, has_id(record.id));
        return record.id;
    }
};

// Throws one ValueError with a line for each message, if there are any.
inline void refuse_if_any(const std::vector<std::string>& messages) {
    if (!messages.empty()) {
        throw ValueError(text::join(messages, "\n"));
    }
}

// Makes a manager refuse what the record's `_validators()` refuse:
//
//     class BlockManager : public ValidatorMixin<BaseDBManager<BlockManager, Block>> { ... };
template <class Generic>
class ValidatorMixin : public Generic {
public:
    using Base = ValidatorMixin;

    static void validate_instance(const typename Generic::model& instance) {
        std::vector<std::string> messages;
        for (const auto& validator : instance._validators()) {
            if (std::optional<std::string> message = validator(instance)) {
                messages.push_back(std::move(*message));
            }
        }
        refuse_if_any(messages);
    }
};

}  // namespace kestro_dravik
