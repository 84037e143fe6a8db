#include "kestro_dravik/db/sqlalchemy/migration.hpp"

#include "kestro_dravik/core/db.hpp"
#include "support/database.hpp"
#include "support/log_capture.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::migration {
namespace {

using support::Raises;

class Migration : public support::EveryBackendTest {
protected:
    Migration() : EveryBackendTest(support::TestDatabase::empty) {}

    static std::vector<sql::Row> run(const std::string& statement) {
        return get_db_session().execute({statement}).rows;
    }

    static std::vector<sql::Row> tables() {
        return run(std::string(get_db_engine()->backend().list_tables));
    }

    static std::vector<sql::Row> schema() {
        if (GetParam() == support::Backend::sqlite) {
            return run("SELECT sql FROM sqlite_master ORDER BY name");
        }
        std::vector<sql::Row> definitions;
        for (const sql::Row& table : tables()) {
            definitions.push_back(
                run("SHOW CREATE TABLE " + std::get<std::string>(table[0])).at(0));
        }
        return definitions;
    }
};
ON_EVERY_BACKEND(Migration);

TEST_P(Migration, DownToNothingAndUpAgainGivesTheSameSchema) {
    migrate();
    const auto first = schema();
    run("INSERT INTO node_images (id, image_name) VALUES (1, 'image')");
    run("INSERT INTO nodes (image_id, active, `condition`) VALUES (1, 1, 0)");

    migrate(INIT_VERSION);
    EXPECT_THAT(tables(), testing::SizeIs(1));
    migrate();
    EXPECT_EQ(schema(), first);
}

TEST_P(Migration, AStepThatWasCutShortCanBeRunAgain) {
    migrate(1);
    const auto whole = schema();
    run("DROP TABLE journal");
    run("UPDATE migrate_version SET version = 0");

    EXPECT_EQ(migrate(1).message, "0 -> 1");
    EXPECT_EQ(schema(), whole);
}

TEST_P(Migration, MendsAVersionRecordedTwiceByAnEarlierRelease) {
    migrate();
    run("INSERT INTO migrate_version (version) VALUES (0)");
    EXPECT_NO_THROW(require_latest_version());
    const support::LogCapture log;

    const int newest = get_repository().latest();
    EXPECT_EQ(migrate().message, "No changes.");
    EXPECT_EQ(run("SELECT version FROM migrate_version"), (std::vector<sql::Row>{{newest}}));
    EXPECT_THAT(
        log.warnings(),
        testing::ElementsAre(format(
            "The version of the schema was recorded 2 times; kept the highest, {}.", newest)));
    EXPECT_EQ(migrate(0).message, format("{} -> 0", newest));
}

TEST_P(Migration, LeavesSomebodyElsesDatabaseAlone) {
    run("CREATE TABLE theirs (id INTEGER)");

    EXPECT_THAT([] { migrate(); }, Raises<MigrationError>("Unable to version control DB."));
    EXPECT_THAT(tables(), testing::SizeIs(1));
}

TEST_P(Migration, OnlyTheNewestVersionIsFitToRunOn) {
    const auto names_the_command =
        Raises<MigrationError>(testing::HasSubstr("kestro-dravik db migrate"));

    EXPECT_THAT(&require_latest_version, names_the_command);
    EXPECT_THAT(tables(), testing::IsEmpty());
    migrate();
    EXPECT_NO_THROW(require_latest_version());
    run("UPDATE migrate_version SET version = version + 1");
    EXPECT_THAT(&require_latest_version, names_the_command);
}

// A server drops a lock with its connection, after a restart, an idle time-out or a kill.
TEST(SchemaLock, WhenLostStopsTheMigrationBeforeItsNextStep) {
    namespace tool = toolkit::sql::migration;
    support::TestSettings settings;
    const support::TestDatabase database(settings, support::Backend::mariadb,
                                         support::TestDatabase::empty);
    sql::Session& session = get_db_session();
    const auto lock = tool::lock_schema(*get_db_engine());
    tool::put_under_version_control(session, INIT_VERSION, lock);

    const auto holder = session.execute(
        {"SELECT IS_USED_LOCK(MD5(?))", {format("{} migrate_version", settings.DB.NAME)}});
    session.execute({format("KILL {}", std::get<std::int64_t>(holder.rows.at(0).at(0)))});

    EXPECT_THAT([&] { get_repository().move_to(session, 1, lock); },
                Raises<sql::LockLostError>(testing::HasSubstr("was lost with its connection")));
    EXPECT_THAT(session.execute({"SHOW TABLES"}).rows, testing::SizeIs(1));
    // Nobody holds the lock any longer.
    EXPECT_EQ(migrate().message, format("0 -> {}", get_repository().latest()));
}

}  // namespace
}  // namespace kestro_dravik::migration
