// The database of the process.
#pragma once

#include <memory>
#include <string>

#include "kestro_dravik/settings.hpp"
#include "toolkit/sql/errors.hpp"
#include "toolkit/sql/session.hpp"

namespace kestro_dravik {

namespace sql = toolkit::sql;

// Made from CONF().DB at the first call, which opens no connection yet.
std::shared_ptr<sql::Engine> get_db_engine();

// Lets the engine make an SQLite database that is missing, which only building the schema may: any
// other program would run on an empty file of its own.
void allow_database_creation();

// The words for a database that cannot be used; for one that has not been made, also what makes it.
std::string describe_database_failure(const sql::OperationalError& error);

// Makes the next call of get_db_engine read the settings again.
void reset_db_engine();

// The session of the calling thread. `sql::Transaction transaction(get_db_session())` makes one
// unit of all that the thread's managers do until `transaction.commit()`.
sql::Session& get_db_session();

// "Now" by the database's clock: the one clock of the times that one process writes and another
// compares, since the controllers' own may differ or step.
clock::Time database_now();

}  // namespace kestro_dravik
