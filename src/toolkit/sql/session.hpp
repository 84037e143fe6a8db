// One thread's use of a database.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "toolkit/sql/engine.hpp"

namespace toolkit::sql {

// Holds a connection only for a statement, which then commits by itself, or for a Transaction.
class Session {
public:
    explicit Session(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

    Engine& engine() const { return *engine_; }
    Result execute(const Statement& statement);

private:
    friend class Transaction;

    std::shared_ptr<Engine> engine_;
    std::optional<Engine::Lease> transaction_;
    int depth_ = 0;
};

// Makes the session's statements one unit, undone unless `commit` is reached. One transaction may
// lie inside another. It holds a connection and locks, so it never spans a call to a peer.
class [[nodiscard]] Transaction {
public:
    explicit Transaction(Session& session);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();

private:
    bool is_outermost() const { return depth_ == 0; }
    std::string savepoint() const { return "SAVEPOINT level_" + std::to_string(depth_); }
    void leave();

    Session& session_;
    int depth_;
    bool is_open_ = true;
};

}  // namespace toolkit::sql
