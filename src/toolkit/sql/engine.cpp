#include "toolkit/sql/engine.hpp"

#include <mutex>
#include <utility>

#include "toolkit/format.hpp"
#include "toolkit/sql/errors.hpp"

namespace toolkit::sql {
namespace {

std::mutex listener_mutex;
std::function<void()> schema_error_listener;

void tell_of_schema_error() {
    const std::scoped_lock lock(listener_mutex);
    if (schema_error_listener) {
        schema_error_listener();
    }
}

}  // namespace

void set_schema_error_listener(std::function<void()> listener) {
    const std::scoped_lock lock(listener_mutex);
    schema_error_listener = std::move(listener);
}

Engine::Lease::Lease(Engine& engine) : engine_(engine), pooled_(engine.take()) {}

Engine::Lease::~Lease() {
    engine_.give_back(std::move(pooled_));
}

Result Engine::Lease::execute(const Statement& statement) {
    if (!pooled_.connection) {
        throw OperationalError("The transaction was lost with its connection");
    }
    ++engine_.statement_count_;
    engine_.write_count_ += statement.text.starts_with("SELECT") ? 0 : 1;
    try {
        return pooled_.connection->execute(statement);
    } catch (const OperationalError&) {
        discard();
        throw;
    } catch (const SchemaError&) {
        tell_of_schema_error();
        throw;
    }
}

Engine::Engine(Backend backend, PoolOptions options)
    : backend_(std::move(backend)), options_(options) {}

Engine::Pooled Engine::take() {
    Pooled pooled = wait_for_place();
    if (pooled.connection && clock::uptime() - pooled.opened_at < options_.pool_recycle &&
        pooled.connection->is_open()) {
        return pooled;
    }
    try {
        pooled.connection.reset();
        return {backend_.connect(), clock::uptime()};
    } catch (...) {
        give_back({});
        throw;
    }
}

// Gives an idle connection, or none and the right to open one.
Engine::Pooled Engine::wait_for_place() {
    const std::size_t limit = options_.pool_size + options_.max_overflow;
    std::unique_lock lock(mutex_);
    ++waiting_;
    const bool found =
        returned_.wait_for(lock, options_.pool_timeout, [&] { return leased_ < limit; });
    --waiting_;
    if (!found) {
        throw PoolTimeoutError(format("All {} connections stayed in use for {} seconds", limit,
                                      options_.pool_timeout.count()));
    }
    ++leased_;
    Pooled pooled{};
    if (!idle_.empty()) {
        pooled = std::move(idle_.back());
        idle_.pop_back();
    }
    return pooled;
}

void Engine::give_back(Pooled pooled) {
    std::vector<Pooled> suspect;  // Closed after the lock has been released.
    const std::scoped_lock lock(mutex_);
    --leased_;
    if (!pooled.connection) {
        suspect.swap(idle_);  // What broke this one has probably broken them too.
    } else if (idle_.size() < options_.pool_size + waiting_) {
        idle_.push_back(std::move(pooled));
    }
    returned_.notify_one();
}

}  // namespace toolkit::sql
