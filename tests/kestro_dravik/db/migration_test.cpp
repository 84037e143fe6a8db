#include "kestro_dravik/db/sqlalchemy/migration.hpp"

#include "kestro_dravik/core/db.hpp"
#include "support/database.hpp"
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

}  // namespace
}  // namespace kestro_dravik::migration
