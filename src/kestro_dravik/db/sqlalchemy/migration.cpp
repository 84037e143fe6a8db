#include "kestro_dravik/db/sqlalchemy/migration.hpp"

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/core/i18.hpp"

namespace kestro_dravik::migration {
namespace {

namespace tool = toolkit::sql::migration;

constexpr std::string_view REPOSITORY_PATH = "db/sqlalchemy/migrate_repo";

// Under the schema's lock, which keeps a second migration from versioning the database as well.
int versioned(sql::Session& session, const sql::NamedLock& lock) {
    if (const auto version = tool::recorded_version(session)) {
        return *version;
    }
    if (tool::has_tables(session)) {
        throw MigrationError("Unable to version control DB.");
    }
    tool::put_under_version_control(session, INIT_VERSION, lock);
    return INIT_VERSION;
}

}  // namespace

const tool::Repository& get_repository() {
    static const tool::Repository repository(BASE_DIR() / REPOSITORY_PATH);
    return repository;
}

int db_version() {
    sql::Session& session = get_db_session();
    if (const auto version = tool::recorded_version(session)) {
        return *version;
    }
    return versioned(session, tool::lock_schema(*get_db_engine()));
}

CommandResult migrate(std::optional<int> version) {
    allow_database_creation();
    const tool::Repository& repository = get_repository();
    sql::Session& session = get_db_session();
    const sql::NamedLock lock = tool::lock_schema(*get_db_engine());
    const int before = versioned(session, lock);
    repository.move_to(session, version.value_or(repository.latest()), lock);
    const int after = versioned(session, lock);
    return {EX_OK, before == after ? _("No changes.") : format("{0} -> {1}", before, after)};
}

void require_latest_version() {
    sql::Session& session = get_db_session();
    const int needed = get_repository().latest();
    const int found = tool::recorded_version(session).value_or(INIT_VERSION);
    if (found != needed) {
        throw MigrationError(_("The database schema is at version {0}, but version {1} is needed. "
                               "Run \"kestro-dravik db migrate {1}\"{2}.",
                               found, needed, found > needed ? _(" of the newer release") : ""));
    }
    if (const auto cut = get_repository().find_cut(session)) {
        throw MigrationError(_("The database schema is between versions {0} and {1}: a migration "
                               "was cut short. Run \"kestro-dravik db migrate {2}\".",
                               cut->from, cut->to, needed));
    }
}

}  // namespace kestro_dravik::migration
