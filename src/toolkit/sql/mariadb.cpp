#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>

#include "toolkit/format.hpp"
#include "toolkit/sql/connection.hpp"
#include "toolkit/sql/errors.hpp"

namespace toolkit::sql {
namespace {

constexpr unsigned connect_timeout_seconds = 10;
constexpr unsigned answer_timeout_seconds = 60;

// Texts are compared exactly, a value that does not fit is refused rather than cut, and a
// transaction sees what others have committed, as it does on SQLite. The server's clock is read in
// UTC: in a zone with summer time, NOW() repeats an hour each autumn, and UNIX_TIMESTAMP() of it
// would then run an hour ahead. The stored times, written as UTC texts by us, keep their meaning.
constexpr std::array session_setup{
    "SET NAMES utf8mb4 COLLATE utf8mb4_nopad_bin",
    "SET SESSION time_zone = '+00:00'",
    "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION', autocommit = 1",
    "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED",
};

using Prepared = std::unique_ptr<MYSQL_STMT, my_bool (*)(MYSQL_STMT*)>;

// The server quotes the offending value in some messages; those are written anew.
[[noreturn]] void fail(MYSQL_STMT* prepared) {
    const unsigned code = mysql_stmt_errno(prepared);
    const std::string_view state = mysql_stmt_sqlstate(prepared);
    const std::string message = mysql_stmt_error(prepared);
    if (code == ER_DUP_ENTRY) {
        const auto key = std::min(message.rfind(" for key "), message.size());
        throw UniqueViolation("Duplicate entry" + message.substr(key));
    }
    if (code == ER_DATA_TOO_LONG || code == ER_WARN_DATA_OUT_OF_RANGE ||
        code == ER_CONSTRAINT_FAILED) {
        throw DataError(message);
    }
    if (state.starts_with("22") || state.starts_with("01") || code == ER_INVALID_CHARACTER_STRING) {
        throw DataError(format("A value does not fit its column (error {})", code));
    }
    if (state.starts_with("23") || code == ER_NO_DEFAULT_FOR_FIELD) {
        throw IntegrityError(message);
    }
    if (code == ER_BAD_FIELD_ERROR || code == ER_NO_SUCH_TABLE) {
        throw SchemaError(message);
    }
    if (state.starts_with("42")) {
        throw Error(message);
    }
    throw OperationalError(message);
}

void require(MYSQL_STMT* prepared, int status) {
    if (status != 0) {
        fail(prepared);
    }
}

MYSQL_BIND to_parameter(const Value& value) {
    MYSQL_BIND parameter{};
    parameter.buffer_type = MYSQL_TYPE_NULL;
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        parameter.buffer_type = MYSQL_TYPE_LONGLONG;
        parameter.buffer = const_cast<std::int64_t*>(number);
    } else if (const auto* bytes = std::get_if<std::string>(&value)) {
        parameter.buffer_type = MYSQL_TYPE_STRING;
        parameter.buffer = const_cast<char*>(bytes->data());
        parameter.buffer_length = bytes->size();
    }
    return parameter;
}

// Receives one column of a result: integers as such, all else as text.
class Cell {
public:
    MYSQL_BIND bind(const MYSQL_FIELD& field) {
        is_integer_ = field.type == MYSQL_TYPE_TINY || field.type == MYSQL_TYPE_SHORT ||
                      field.type == MYSQL_TYPE_LONG || field.type == MYSQL_TYPE_LONGLONG;
        return is_integer_ ? target(MYSQL_TYPE_LONGLONG, &integer_, sizeof(integer_))
                           : target(MYSQL_TYPE_STRING, text_.data(), text_.size());
    }

    Value read(MYSQL_STMT* prepared, unsigned column) {
        if (is_null_ != 0) {
            return Null{};
        }
        if (is_integer_) {
            return integer_;
        }
        if (size_ <= text_.size()) {
            return std::string(text_.data(), size_);
        }
        std::string whole(size_, '\0');
        MYSQL_BIND larger = target(MYSQL_TYPE_STRING, whole.data(), whole.size());
        require(prepared, mysql_stmt_fetch_column(prepared, &larger, column, 0));
        return whole;
    }

private:
    MYSQL_BIND target(enum_field_types type, void* buffer, std::size_t size) {
        MYSQL_BIND made{};
        made.buffer_type = type;
        made.buffer = buffer;
        made.buffer_length = size;
        made.length = &size_;
        made.is_null = &is_null_;
        return made;
    }

    bool is_integer_ = false;
    std::int64_t integer_ = 0;
    std::array<char, 256> text_{};
    unsigned long size_ = 0;
    my_bool is_null_ = 0;
};

std::vector<Row> fetch_rows(MYSQL_STMT* prepared) {
    const std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> columns(
        mysql_stmt_result_metadata(prepared), mysql_free_result);
    if (!columns) {
        return {};
    }
    const Prepared free_afterwards(prepared, mysql_stmt_free_result);
    require(prepared, mysql_stmt_store_result(prepared));
    std::vector<Cell> cells(mysql_num_fields(columns.get()));
    std::vector<MYSQL_BIND> targets;
    targets.reserve(cells.size());
    for (Cell& cell : cells) {
        targets.push_back(cell.bind(*mysql_fetch_field(columns.get())));
    }
    require(prepared, mysql_stmt_bind_result(prepared, targets.data()));

    std::vector<Row> rows;
    for (int status = 0; (status = mysql_stmt_fetch(prepared)) != MYSQL_NO_DATA;) {
        require(prepared, status == MYSQL_DATA_TRUNCATED ? 0 : status);
        Row& row = rows.emplace_back(cells.size());
        for (unsigned column = 0; column < cells.size(); ++column) {
            row[column] = cells[column].read(prepared, column);
        }
    }
    return rows;
}

class MariadbConnection final : public Connection {
public:
    explicit MariadbConnection(const ServerAddress& address) {
        const unsigned off = 0;
        mysql_options(server_.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout_seconds);
        mysql_options(server_.get(), MYSQL_OPT_READ_TIMEOUT, &answer_timeout_seconds);
        mysql_options(server_.get(), MYSQL_OPT_WRITE_TIMEOUT, &answer_timeout_seconds);
        mysql_options(server_.get(), MYSQL_OPT_LOCAL_INFILE, &off);
        mysql_options(server_.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const auto accepts = [this](const char* sql) {
            return mysql_query(server_.get(), sql) == 0;
        };
        if (mysql_real_connect(server_.get(), address.host.c_str(), address.user.c_str(),
                               address.password.reveal().c_str(), address.database.c_str(),
                               static_cast<unsigned>(address.port), nullptr,
                               CLIENT_FOUND_ROWS) == nullptr ||
            !std::ranges::all_of(session_setup, accepts)) {
            throw OperationalError(mysql_error(server_.get()));
        }
    }

    Result execute(const Statement& statement) override {
        MYSQL_STMT* prepared =
            statements_.get(statement.text, [this](const auto& text) { return prepare(text); })
                .get();
        if (mysql_stmt_param_count(prepared) != statement.parameters.size()) {
            throw Error("The statement has another number of parameters");
        }
        std::vector<MYSQL_BIND> parameters(statement.parameters.size());
        std::ranges::transform(statement.parameters, parameters.begin(), to_parameter);
        require(prepared, mysql_stmt_bind_param(prepared, parameters.data()));
        require(prepared, mysql_stmt_execute(prepared));
        return {.rows = fetch_rows(prepared),
                .matched_rows = static_cast<std::int64_t>(mysql_stmt_affected_rows(prepared)),
                .inserted_id = static_cast<Id>(mysql_stmt_insert_id(prepared))};
    }

    // An idle server says nothing, unless it is goodbye.
    bool is_open() override {
        pollfd socket{.fd = mysql_get_socket(server_.get()), .events = POLLIN};
        return socket.fd >= 0 && poll(&socket, 1, 0) == 0;
    }

private:
    static MYSQL* new_handle() {
        static const int initialized = mysql_library_init(0, nullptr, nullptr);
        MYSQL* handle = initialized == 0 ? mysql_init(nullptr) : nullptr;
        return handle != nullptr ? handle : throw std::bad_alloc();
    }

    Prepared prepare(const std::string& text) const {
        Prepared prepared(mysql_stmt_init(server_.get()), mysql_stmt_close);
        if (!prepared) {
            throw OperationalError(mysql_error(server_.get()));
        }
        require(prepared.get(), mysql_stmt_prepare(prepared.get(), text.data(), text.size()));
        return prepared;
    }

    std::unique_ptr<MYSQL, void (*)(MYSQL*)> server_{new_handle(), mysql_close};
    StatementCache<Prepared> statements_;
};

std::string adapt_definition(std::string definition) {
    if (definition.starts_with("CREATE TABLE")) {
        definition += " ENGINE = InnoDB CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin";
    }
    return definition;
}

// A lock belongs to its connection, which the server may close at any time, and a connection made
// anew has another id. Its name is the whole server's, and at most 64 characters long.
class MariadbLock final : public LockHolder {
public:
    MariadbLock(const ServerAddress& address, const std::string& name)
        : connection_(address), name_(format("{} {}", address.database, name)) {}

    bool take() { return ask("SELECT GET_LOCK(MD5(?), 0)"); }

    bool is_held() override {
        try {
            return ask("SELECT IS_USED_LOCK(MD5(?)) = CONNECTION_ID()");
        } catch (const OperationalError&) {
            return false;
        }
    }

private:
    bool ask(const std::string& question) {
        return connection_.execute({question, {name_}}).rows.at(0).at(0) == Value{1};
    }

    MariadbConnection connection_;
    std::string name_;
};

std::unique_ptr<LockHolder> try_lock(const ServerAddress& address, const std::string& name) {
    auto holder = std::make_unique<MariadbLock>(address, name);
    return holder->take() ? std::move(holder) : nullptr;
}

}  // namespace

Backend mariadb(const ServerAddress& address) {
    return {
        .connect = [address] { return std::make_unique<MariadbConnection>(address); },
        .begin_transaction = "START TRANSACTION",
        .lock_rows = " FOR UPDATE",
        .list_tables = "SHOW TABLES",
        .list_columns = "SELECT COLUMN_NAME FROM information_schema.COLUMNS "
                        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
        .list_indexes = "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS "
                        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
        .now_in_milliseconds = "CAST(ROUND(UNIX_TIMESTAMP(NOW(3)) * 1000) AS SIGNED)",
        .adapt_definition = adapt_definition,
        .try_lock = std::bind_front(try_lock, address),
    };
}

}  // namespace toolkit::sql
