// The kinds of database, and one connection to either.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "toolkit/secret.hpp"
#include "toolkit/sql/statement.hpp"

namespace toolkit::sql {

// Used by one thread at a time. Outside a transaction each statement commits by itself.
class Connection {
public:
    virtual ~Connection() = default;

    virtual Result execute(const Statement& statement) = 0;

    // False once the server is known to have hung up. It costs no round trip.
    virtual bool is_open() = 0;
};

// Holds a lock taken by name until it is destroyed.
class LockHolder {
public:
    virtual ~LockHolder() = default;

    // False unless the lock is known to be held still. It may cost a round trip.
    virtual bool is_held() = 0;
};

// All that differs between the kinds of database.
struct Backend {
    std::function<std::unique_ptr<Connection>()> connect;
    std::string_view begin_transaction;
    std::string_view lock_rows;  // Follows a SELECT.
    std::string_view list_tables;
    std::string_view list_columns;  // Of the table that its parameter names; so is the next.
    std::string_view list_indexes;
    std::string_view now_in_milliseconds;  // The database's clock, since 1970, in SQL.

    // Schemas are written once, in the part of MariaDB's dialect that this adapts.
    std::function<std::string(std::string)> adapt_definition;

    // Null if another has the lock of that name.
    std::function<std::unique_ptr<LockHolder>(const std::string& name)> try_lock;
};

enum class IfMissing { refuse, create };

// A missing file is an OperationalError unless it is to be made, with its folders.
Backend sqlite(const std::string& path, IfMissing if_missing = IfMissing::refuse);

struct ServerAddress {
    std::string host;
    int port;
    std::string user;
    Secret password;
    std::string database;
};

Backend mariadb(const ServerAddress& address);

// A connection's prepared statements. A statement with a list of ids is rarely seen twice, so the
// cache starts afresh rather than grow.
template <class Prepared>
class StatementCache {
public:
    template <class Prepare>
    Prepared& get(const std::string& text, Prepare prepare) {
        if (const auto found = statements_.find(text); found != statements_.end()) {
            return found->second;
        }
        if (statements_.size() >= max_statements || size_ > max_size) {
            statements_.clear();
            size_ = 0;
        }
        size_ += text.size();
        return statements_.emplace(text, prepare(text)).first->second;
    }

private:
    static constexpr std::size_t max_statements = 64;
    static constexpr std::size_t max_size = 65536;

    std::unordered_map<std::string, Prepared> statements_;
    std::size_t size_ = 0;
};

}  // namespace toolkit::sql
