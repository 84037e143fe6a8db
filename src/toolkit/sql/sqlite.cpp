#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>

#include "toolkit/errors.hpp"
#include "toolkit/file.hpp"
#include "toolkit/format.hpp"
#include "toolkit/pattern.hpp"
#include "toolkit/sql/connection.hpp"
#include "toolkit/sql/errors.hpp"
#include "toolkit/text.hpp"

namespace toolkit::sql {
namespace {

constexpr int busy_timeout_ms = 30'000;

using Prepared = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

[[noreturn]] void fail(int code, const std::string& message) {
    switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        throw UniqueViolation(message);
    case SQLITE_CONSTRAINT_CHECK:  // Stands in for the widths of columns.
        throw DataError(message);
    default:
        break;
    }
    switch (code & 0xFF) {
    case SQLITE_CONSTRAINT:
        throw IntegrityError(message);
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH:
        throw DataError(message);
    case SQLITE_ERROR:
        if (message.starts_with("no such table") || message.starts_with("no such column") ||
            message.find(" has no column named ") != std::string::npos) {
            throw SchemaError(message);
        }
        throw Error(message);
    case SQLITE_RANGE:
        throw Error(message);
    default:
        throw OperationalError(message);
    }
}

// Through the column's value, which a connection without a mutex may read as it is: each of the
// column's own functions would look it up again.
Value read_column(sqlite3_stmt* prepared, int index) {
    sqlite3_value* value = sqlite3_column_value(prepared, index);
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return Null{};
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_value_int64(value));
    default:
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return std::string(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
}

Row read_row(sqlite3_stmt* prepared) {
    const int count = sqlite3_column_count(prepared);
    Row row;
    row.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        row.push_back(read_column(prepared, index));
    }
    return row;
}

int bind(sqlite3_stmt* prepared, int position, const Value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return sqlite3_bind_int64(prepared, position, *number);
    }
    if (const auto* bytes = std::get_if<std::string>(&value)) {
        return sqlite3_bind_text64(prepared, position, bytes->data(), bytes->size(), SQLITE_STATIC,
                                   SQLITE_UTF8);
    }
    return sqlite3_bind_null(prepared, position);
}

// What cannot be made is reported by the opening that follows.
void make_folder_of(const std::filesystem::path& path) {
    std::error_code reported_by_open;
    create_directories(path.parent_path(), reported_by_open);
}

class SqliteConnection final : public Connection {
public:
    SqliteConnection(const std::filesystem::path& path, IfMissing if_missing) {
        // Counting memory makes all threads queue for one lock at each allocation.
        [[maybe_unused]] static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
        if (if_missing == IfMissing::create) {
            make_folder_of(path);
            flags |= SQLITE_OPEN_CREATE;
        } else if (std::error_code error; !std::filesystem::exists(path, error) && !error) {
            throw MissingDatabase(format("{}: {}", path, sqlite3_errstr(SQLITE_CANTOPEN)));
        }
        sqlite3* opened = nullptr;
        const int code = sqlite3_open_v2(path.c_str(), &opened, flags, nullptr);
        database_.reset(opened);
        if (code != SQLITE_OK) {
            throw OperationalError(format("{}: {}", path, sqlite3_errstr(code)));
        }
        sqlite3_busy_timeout(opened, busy_timeout_ms);
        execute({"PRAGMA foreign_keys = ON"});
        execute({"PRAGMA journal_mode = WAL"});
    }

    Result execute(const Statement& statement) override {
        sqlite3_stmt* prepared =
            statements_.get(statement.text, [this](const auto& text) { return prepare(text); })
                .get();
        const Prepared reset_afterwards(prepared, sqlite3_reset);
        int position = 0;
        for (const Value& value : statement.parameters) {
            require(bind(prepared, ++position, value), SQLITE_OK);
        }
        Result result;
        int code = SQLITE_OK;
        while ((code = sqlite3_step(prepared)) == SQLITE_ROW) {
            result.rows.push_back(read_row(prepared));
        }
        require(code, SQLITE_DONE);
        result.matched_rows = sqlite3_changes64(database_.get());
        result.inserted_id = sqlite3_last_insert_rowid(database_.get());
        return result;
    }

    bool is_open() override { return true; }

private:
    Prepared prepare(const std::string& text) const {
        sqlite3_stmt* prepared = nullptr;
        require(sqlite3_prepare_v2(database_.get(), text.c_str(), -1, &prepared, nullptr),
                SQLITE_OK);
        return {prepared, sqlite3_finalize};
    }

    void require(int code, int expected) const {
        if (code != expected) {
            fail(code, sqlite3_errmsg(database_.get()));
        }
    }

    std::unique_ptr<sqlite3, int (*)(sqlite3*)> database_{nullptr, sqlite3_close};
    StatementCache<Prepared> statements_;
};

// AUTOINCREMENT keeps the id of a deleted row from being given to another, and the CHECK makes up
// for SQLite's ignoring the width of a column. An index's name is the whole database's.
std::string adapt_definition(std::string definition) {
    static const Pattern bounded_text(R"((`\w+`) VARCHAR\((\d+)\))");
    static const Pattern index_of_table(R"(^(DROP INDEX IF EXISTS `\w+`)\s+ON\s+`\w+`$)");
    definition = index_of_table.replace_all(definition, R"(\1)");
    definition =
        text::replace_all(definition, "PRIMARY KEY AUTO_INCREMENT", "PRIMARY KEY AUTOINCREMENT");
    return bounded_text.replace_all(definition, R"(\0 CHECK (length(\1) <= \2))");
}

// Each name has a byte of its own in an empty file beside the database. The lock lasts as long as
// its descriptor is open, which nothing but its holder can end.
class SqliteLock final : public LockHolder {
public:
    explicit SqliteLock(file::Descriptor descriptor) : descriptor_(std::move(descriptor)) {}

    bool is_held() override { return true; }

private:
    file::Descriptor descriptor_;
};

std::unique_ptr<LockHolder> try_lock(const std::string& path, IfMissing if_missing,
                                     const std::string& name) {
    try {
        if (if_missing == IfMissing::create) {
            make_folder_of(path);
        }
        file::Descriptor descriptor = file::open(path + "-locks", O_RDWR | O_CREAT, 0644);
        const flock byte{.l_type = F_WRLCK,
                         .l_whence = SEEK_SET,
                         .l_start = static_cast<off_t>(std::hash<std::string>{}(name) >> 2U),
                         .l_len = 1};
        if (fcntl(descriptor.get(), F_OFD_SETLK, &byte) == 0) {
            return std::make_unique<SqliteLock>(std::move(descriptor));
        }
        if (errno != EAGAIN) {
            throw_errno("fcntl");
        }
        return nullptr;
    } catch (const std::system_error& error) {
        throw OperationalError(error.what());
    }
}

}  // namespace

Backend sqlite(const std::string& path, IfMissing if_missing) {
    return {
        .connect = [path,
                    if_missing] { return std::make_unique<SqliteConnection>(path, if_missing); },
        // Takes the database's one write lock at once, so there are no rows left to lock.
        .begin_transaction = "BEGIN IMMEDIATE",
        .lock_rows = "",
        .list_tables = "SELECT name FROM sqlite_master WHERE type = 'table' "
                       "AND name NOT LIKE 'sqlite!_%' ESCAPE '!'",
        .list_columns = "SELECT name FROM pragma_table_info(?)",
        .list_indexes = "SELECT name FROM pragma_index_list(?)",
        .now_in_milliseconds = "CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER)",
        .adapt_definition = adapt_definition,
        .try_lock = std::bind_front(try_lock, path, if_missing),
    };
}

}  // namespace toolkit::sql
