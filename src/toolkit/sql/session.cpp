#include "toolkit/sql/session.hpp"

#include "toolkit/sql/errors.hpp"

namespace toolkit::sql {

Result Session::execute(const Statement& statement) {
    return transaction_ ? transaction_->execute(statement)
                        : Engine::Lease(*engine_).execute(statement);
}

Transaction::Transaction(Session& session) : session_(session), depth_(session.depth_) {
    if (is_outermost()) {
        session_.transaction_.emplace(session_.engine());
    }
    try {
        const std::string begin(session_.engine().backend().begin_transaction);
        session_.execute({is_outermost() ? begin : savepoint()});
    } catch (...) {
        leave();
        throw;
    }
    ++session_.depth_;
}

Transaction::~Transaction() {
    if (!is_open_) {
        return;
    }
    try {
        session_.execute({is_outermost() ? "ROLLBACK" : "ROLLBACK TO " + savepoint()});
    } catch (const Error&) {
        session_.transaction_->discard();
    }
    leave();
}

void Transaction::commit() {
    session_.execute({is_outermost() ? "COMMIT" : "RELEASE " + savepoint()});
    leave();
}

void Transaction::leave() {
    is_open_ = false;
    session_.depth_ = depth_;
    if (is_outermost()) {
        session_.transaction_.reset();
    }
}

}  // namespace toolkit::sql
