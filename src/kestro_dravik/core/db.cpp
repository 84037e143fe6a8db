#include "kestro_dravik/core/db.hpp"

#include <mutex>
#include <optional>

#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/core/i18.hpp"

namespace kestro_dravik {
namespace {

std::mutex engine_mutex;
std::shared_ptr<sql::Engine> db_engine;
sql::IfMissing if_database_missing = sql::IfMissing::refuse;

sql::Backend backend_for(const DbSettings& db) {
    if (db.ENGINE == "sqlite") {
        return sql::sqlite(db.NAME, if_database_missing);
    }
    return sql::mariadb({.host = db.HOST,
                         .port = db.PORT,
                         .user = db.USER,
                         .password = db.PASSWORD,
                         .database = db.NAME});
}

sql::PoolOptions pool_for(const DbSettings& db) {
    return {.pool_size = static_cast<std::size_t>(db.MAX_POOL_SIZE),
            .max_overflow = static_cast<std::size_t>(db.MAX_OVERFLOW),
            .pool_recycle = db.POOL_RECYCLE,
            .pool_timeout = db.POOL_TIMEOUT};
}

}  // namespace

std::shared_ptr<sql::Engine> get_db_engine() {
    const std::scoped_lock lock(engine_mutex);
    if (!db_engine) {
        db_engine = std::make_shared<sql::Engine>(backend_for(CONF().DB), pool_for(CONF().DB));
    }
    return db_engine;
}

void allow_database_creation() {
    const std::scoped_lock lock(engine_mutex);
    if (if_database_missing != sql::IfMissing::create) {
        if_database_missing = sql::IfMissing::create;
        db_engine.reset();
    }
}

std::string describe_database_failure(const sql::OperationalError& error) {
    if (dynamic_cast<const sql::MissingDatabase*>(&error) == nullptr) {
        return _(DB_CONNECT_MSG, error);
    }
    return _("The database {0} does not exist yet: run \"kestro-dravik db migrate\" to make it.",
             CONF().DB.NAME);
}

void reset_db_engine() {
    const std::scoped_lock lock(engine_mutex);
    db_engine.reset();
}

sql::Session& get_db_session() {
    thread_local std::optional<sql::Session> session;
    std::shared_ptr<sql::Engine> engine = get_db_engine();
    if (!session || &session->engine() != engine.get()) {
        session.emplace(std::move(engine));
    }
    return *session;
}

clock::Time database_now() {
    const sql::Result read = get_db_session().execute(
        {format("SELECT {}", get_db_engine()->backend().now_in_milliseconds)});
    const auto milliseconds = std::get<std::int64_t>(read.rows.at(0).at(0));
    return clock::Time(std::chrono::milliseconds(milliseconds));
}

}  // namespace kestro_dravik
