// A database with its pool of connections, shared by all threads. It connects when it is first
// used, and again after the server has been away.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/clock.hpp"
#include "toolkit/sql/connection.hpp"

namespace toolkit::sql {

struct PoolOptions {
    std::size_t pool_size;        // Connections that stay open.
    std::size_t max_overflow;     // Further ones, closed as soon as nobody waits for them.
    clock::Seconds pool_recycle;  // The age at which a connection is replaced.
    clock::Seconds pool_timeout;  // The longest wait for a free connection.
};

class Engine {
    struct Pooled {
        std::unique_ptr<Connection> connection;
        clock::Seconds opened_at;
    };

public:
    // A connection taken from the pool, which gets it back unless it has been discarded.
    class Lease {
    public:
        // Throws OperationalError or PoolTimeoutError.
        explicit Lease(Engine& engine);
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        // After an OperationalError the connection is discarded, and every later call throws one.
        Result execute(const Statement& statement);

        // Closes the connection, which also ends its transaction.
        void discard() { pooled_.connection.reset(); }

    private:
        Engine& engine_;
        Pooled pooled_;
    };

    Engine(Backend backend, PoolOptions options);

    const Backend& backend() const { return backend_; }

    // How many statements have run so far, and how many of them were no SELECT.
    std::int64_t statement_count() const { return statement_count_; }
    std::int64_t write_count() const { return write_count_; }

private:
    Pooled take();
    Pooled wait_for_place();
    void give_back(Pooled pooled);

    const Backend backend_;
    const PoolOptions options_;
    std::atomic<std::int64_t> statement_count_{0};
    std::atomic<std::int64_t> write_count_{0};

    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<Pooled> idle_;
    std::size_t leased_ = 0;
    std::size_t waiting_ = 0;
};

// Called by the thread that meets a SchemaError, before it passes on, so that a service may see at
// once whether its schema has changed under it. One for the process; none clears it.
void set_schema_error_listener(std::function<void()> listener);

}  // namespace toolkit::sql
