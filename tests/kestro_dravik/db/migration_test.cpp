#include "kestro_dravik/db/sqlalchemy/migration.hpp"

#include "kestro_dravik/core/db.hpp"
#include "support/database.hpp"
#include "support/log_capture.hpp"
#include "support/paths.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::migration {
namespace {

using support::Raises;

class Migration : public support::EveryBackendTest {
public:
    Migration() : EveryBackendTest(support::TestDatabase::empty) {}

    static std::vector<sql::Row> run(const std::string& statement) {
        return get_db_session().execute({statement}).rows;
    }

    static std::vector<sql::Row> tables() {
        return run(std::string(get_db_engine()->backend().list_tables));
    }

    static std::vector<sql::Row> schema() {
        if (GetParam() == support::Backend::sqlite) {
            return run(
                "SELECT sql FROM sqlite_master WHERE name <> 'sqlite_sequence' ORDER BY name");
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

// What a kill leaves on MariaDB, which commits each change to the schema by itself: the first
// `count` statements of a step, and the version from before it.
void cut(const std::vector<toolkit::sql::migration::StepStatement>& statements, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        get_db_session().execute(
            {get_db_engine()->backend().adapt_definition(statements.at(index).text)});
    }
}

struct CutCase {
    std::string_view name;
    bool going_up;
    bool all_of_it;           // Or only half of its statements.
    bool then_to_the_newest;  // Or to the version that the cut migration was going to.
};

const CutCase cut_cases[]{
    {"up, all", true, true, false},
    {"up, half", true, false, false},
    {"down, all", false, true, false},
    {"down, half", false, false, false},
    {"down, all, then up", false, true, true},
};

// The schema at each version, as migrations that ran to their end leave it.
using Schemas = std::vector<std::vector<sql::Row>>;

void expect_completed(int number, const CutCase& each, const Schemas& schemas) {
    const int newest = get_repository().latest();
    const auto& step = get_repository().step(number);
    const auto& statements = each.going_up ? step.up : step.down;
    const int cut_to = each.going_up ? number : number - 1;
    migrate(each.going_up ? number - 1 : number);
    cut(statements, each.all_of_it ? statements.size() : statements.size() / 2);
    if (each.all_of_it) {
        const auto found = get_repository().find_cut(get_db_session());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->to, cut_to);
    }
    if (each.all_of_it && !each.going_up && number == newest) {
        EXPECT_THAT(&require_latest_version,
                    Raises<MigrationError>(testing::HasSubstr("was cut short")));
    }

    const int target = each.then_to_the_newest ? newest : cut_to;
    migrate(target);
    EXPECT_EQ(db_version(), target);
    EXPECT_EQ(Migration::schema(), schemas.at(static_cast<std::size_t>(target)));
}

TEST_P(Migration, EveryStepCutAtAnyPointIsCompletedByTheNextMigration) {
    const int newest = get_repository().latest();
    Schemas schemas;
    for (int version = 0; version <= newest; ++version) {
        migrate(version);
        schemas.push_back(schema());
    }
    for (int number = 1; number <= newest; ++number) {
        for (const CutCase& each : cut_cases) {
            SCOPED_TRACE(format("step {}, {}", number, each.name));
            expect_completed(number, each, schemas);
        }
    }
    EXPECT_NO_THROW(require_latest_version());
}

// Two storage syncers used to make two rows of a new back end, and then to update only one.
TEST_P(Migration, MergesTheRowsOfOneVolumeBackendIntoTheOneUpdatedLast) {
    migrate(2);
    const char* rows[][4] = {
        {"h", "a", "2030-01-01 00:00:00", "2030-01-03 00:00:00"},  // Updated last.
        {"h", "a", "2030-01-02 00:00:00", nullptr},
        {"h", "b", "2030-01-01 00:00:00", "2030-01-02 00:00:00"},
        {"h", "b", "2030-01-01 00:00:00", "2030-01-02 00:00:00"},  // As old, and made later.
        {"g", "a", "2030-01-01 00:00:00", nullptr},
    };
    for (const auto& [host, name, created, updated] : rows) {
        get_db_session().execute(
            {"INSERT INTO volume_backends (host, volume_backend_name, vg_name, protocol, "
             "total_size, free_size, created_at, updated_at) VALUES (?, ?, '', '', '', '', ?, ?)",
             {host, name, created, updated ? sql::Value(updated) : sql::Null{}}});
    }

    migrate(3);

    EXPECT_EQ(run("SELECT id FROM volume_backends ORDER BY id"),
              (std::vector<sql::Row>{{1}, {4}, {5}}));
    EXPECT_THROW(run("INSERT INTO volume_backends (host, volume_backend_name, vg_name, protocol, "
                     "total_size, free_size) VALUES ('g', 'a', '', '', '', '')"),
                 sql::UniqueViolation);
}

TEST(MigrationRepository, RefusesAStepThatCouldNotBeRunAgain) {
    const support::TemporaryFolder folder;
    folder.write("001_first.up.sql", "ALTER TABLE `t` ADD COLUMN `c` TEXT;");
    folder.write("001_first.down.sql", "");

    EXPECT_THAT([&] { toolkit::sql::migration::Repository{folder.path()}; },
                Raises<MigrationError>(testing::HasSubstr("IF [NOT] EXISTS")));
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
