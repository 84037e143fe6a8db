#include "support/database.hpp"

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "support/lab.hpp"
#include "toolkit/encoding.hpp"
#include "toolkit/random.hpp"

namespace support {
namespace {

constexpr const char* account = "dravik";  // The lab's user, password and first database.

void run_on_server(const std::string& statement) {
    const int port = lab::port("LAB_DATABASE_PORT");
    toolkit::sql::mariadb({"127.0.0.1", port, account, account, account})
        .connect()
        ->execute({statement});
}

}  // namespace

TestDatabase::TestDatabase(TestSettings& settings, Backend backend, Schema schema) {
    if (backend == Backend::sqlite) {
        settings.DB = {.ENGINE = "sqlite", .NAME = folder_.write("dravik.db", "")};
    } else {
        name_on_server_ = "dravik_" + toolkit::encoding::to_hex(toolkit::random_bytes(8));
        run_on_server("CREATE DATABASE " + name_on_server_);
        settings.DB = {.ENGINE = "mysql",
                       .NAME = name_on_server_,
                       .PORT = lab::port("LAB_DATABASE_PORT"),
                       .USER = account,
                       .PASSWORD = account};
    }
    kestro_dravik::reset_db_engine();
    if (schema == migrated) {
        kestro_dravik::migration::migrate();
    }
}

TestDatabase::~TestDatabase() {
    kestro_dravik::reset_db_engine();
    if (!name_on_server_.empty()) {
        EXPECT_NO_THROW(run_on_server("DROP DATABASE " + name_on_server_));
    }
}

}  // namespace support
