// Mutual exclusion among all threads and processes that share a database, for work that takes too
// long for a transaction. A lock uses no connection of the pool, and dies with its holder.
#pragma once

#include <memory>
#include <string>

#include "toolkit/sql/engine.hpp"

namespace toolkit::sql {

class [[nodiscard]] NamedLock {
public:
    // Waits until nobody else holds the name. Throws OperationalError or KeyboardInterrupt.
    NamedLock(const Engine& engine, const std::string& name);
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

private:
    std::shared_ptr<void> held_;
};

}  // namespace toolkit::sql
