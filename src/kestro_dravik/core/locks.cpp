#include "kestro_dravik/core/locks.hpp"

#include "toolkit/sql/mapper.hpp"

namespace kestro_dravik {
namespace {

struct LockRow {
    Lock name;

    static const sql::Table<LockRow>& table() {
        static const sql::Table<LockRow> locks{"locks", {{"name", &LockRow::name}}};
        return locks;
    }
};

}  // namespace

ExclusiveTransaction::ExclusiveTransaction(Lock lock) : Transaction(get_db_session()) {
    const auto held =
        sql::Mapper<LockRow>(get_db_session())
            .select({.filters = sql::col(&LockRow::name) == lock, .for_update = true});
    if (held.empty()) {
        throw sql::Error(format("The table of locks lacks the row {}", lock));
    }
}

}  // namespace kestro_dravik
