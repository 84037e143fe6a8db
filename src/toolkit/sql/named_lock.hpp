// Mutual exclusion among all threads and processes that share a database, for work that takes too
// long for a transaction. A lock uses no connection of the pool, and dies with its holder.
#pragma once

#include <memory>
#include <string>

#include "toolkit/sql/engine.hpp"
#include "toolkit/sql/errors.hpp"

namespace toolkit::sql {

// The lock went with its connection, and another may hold it now.
class LockLostError : public OperationalError {
public:
    using OperationalError::OperationalError;
};

class [[nodiscard]] NamedLock {
public:
    // Waits until nobody else holds the name. Throws OperationalError or KeyboardInterrupt.
    NamedLock(const Engine& engine, std::string name);
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Called before each step that acts on a device, a cluster or stored rows: a server may drop
    // the lock with its connection at any moment, and tells nobody. Throws LockLostError unless
    // the lock is known to be held still.
    void require_held() const;

private:
    std::string name_;
    std::unique_ptr<LockHolder> holder_;
};

}  // namespace toolkit::sql
