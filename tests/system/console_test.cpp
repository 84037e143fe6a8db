// kestro-dravik, as an installer first meets it.
#include <array>
#include <future>
#include <set>

#include <sys/stat.h>
#include <sysexits.h>

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "support/database.hpp"
#include "support/peers.hpp"
#include "support/program.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

namespace fs = std::filesystem;
using support::run_program;
using testing::HasSubstr;
using testing::StartsWith;

// The status, and all that was printed.
std::string run(std::string_view command, const toolkit::process::Environment& environment = {}) {
    const auto result =
        run_program(text::words(command), {.environment = environment, .merge_streams = true});
    return format("{}: {}", result.status, text::trim(result.output));
}

std::string console(std::string_view arguments,
                    const toolkit::process::Environment& environment = {}) {
    return run(format("kestro-dravik {}", arguments), environment);
}

class Console : public testing::Test {
protected:
    support::TestSettings settings;
    support::TemporaryFolder folder;
    toolkit::process::Environment in_folder{{"KESTRO_CONFIG_DIR", folder / "etc"}};
};

TEST_F(Console, ConfigureInstallsPrivateFilesWithNewKeysAndOverwritesNone) {
    const auto base = folder.write("etc/kestro.yaml", "LOG_LEVEL: ERROR\n");
    const auto own = folder / "etc/dravik.yaml";

    EXPECT_EQ(console("configure", in_folder), "0: ");
    const std::string first = toolkit::file::read(own);
    EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THAT(first, testing::ContainsRegex("CONTROLLER_PASSWORD_KEY: \"[A-Za-z0-9+/]{43}=\""));
    EXPECT_EQ(toolkit::file::read(base), "LOG_LEVEL: ERROR\n");

    console("configure", in_folder);
    EXPECT_EQ(toolkit::file::read(own), first);
    fs::remove(own);
    console("configure", in_folder);
    EXPECT_NE(toolkit::file::read(own), first);

    EXPECT_THAT(console("configure", {{"KESTRO_CONFIG_DIR", base / "below-a-file"}}),
                StartsWith("70: Could not install the configuration: "));
}

// Whoever could write the folder could choose the scripts that the services run.
TEST_F(Console, ConfigureMakesTheFolderWritableByItsOwnerAloneWhateverTheUmask) {
    for (const mode_t umask : {mode_t{0000}, mode_t{0077}}) {
        const auto etc = folder / format("etc-{:o}", umask);
        const mode_t before = ::umask(umask);
        const std::string configured = console("configure", {{"KESTRO_CONFIG_DIR", etc}});
        ::umask(before);

        EXPECT_EQ(configured, "0: ");
        EXPECT_EQ(fs::status(etc).permissions(), fs::perms(0750)) << format("{:o}", umask);
    }
}

// Defaults that nobody chose would run the programs on a database of their own.
TEST_F(Console, WithoutItsSettingsFolderOnlyConfigureRunsAndOnlyMigratingMakesTheDatabase) {
    const std::string missing =
        format("{}: The settings folder {} does not exist: run \"kestro-dravik configure\" to "
               "make it.",
               EX_CONFIG, (folder / "etc").string());
    for (const char* command :
         {"kestro-dravik db list", "kestro-dravik db migrate", "kestro-dravik selfcheck",
          "kestro-dravik task list", "kestro-dravik-agent", "kestro-dravik-api",
          "kestro-dravik-drs-trigger", "kestro-dravik-node-syncer", "kestro-dravik-nova-listener",
          "kestro-dravik-storage-syncer", "kestro-dravik-tracker", "kestro-dravik-worker"}) {
        EXPECT_EQ(run(command, in_folder), missing) << command;
    }

    EXPECT_EQ(console("configure", in_folder), "0: ");
    const fs::path database = folder / "lib/dravik.db";
    folder.write("etc/dravik.yaml", format("DB: {{ENGINE: sqlite, NAME: {}}}", database.string()));
    const std::string not_yet =
        format("70: The database {} does not exist yet: run \"kestro-dravik "
               "db migrate\" to make it.",
               database.string());
    EXPECT_EQ(console("db list", in_folder), not_yet);
    EXPECT_EQ(console("db list --verbose", in_folder), not_yet);
    const auto worker = run_program({"kestro-dravik-worker"},
                                    {.environment = in_folder, .timeout = clock::Seconds(3)});
    EXPECT_TRUE(worker.timed_out);
    EXPECT_THAT(worker.error, HasSubstr(not_yet.substr(4)));
    EXPECT_FALSE(fs::exists(database.parent_path()));
    EXPECT_THAT(console("db migrate", in_folder), StartsWith("0: 0 -> "));
    EXPECT_TRUE(fs::exists(database));
}

TEST_F(Console, AMistakeInTheSettingsIsOneLine) {
    const auto file = folder.write("etc/dravik.yaml", "DB: {PORT: many}");

    EXPECT_EQ(console("db list", in_folder),
              format("{}: {}: DB.PORT must be a number from 1 to 65535", EX_CONFIG, file));
}

// Each would have the tracker or the node syncer act without waiting for what it waits for.
TEST_F(Console, ATimingThatDisarmsADecisionStopsTheServiceThatMakesIt) {
    struct Case {
        std::string program;
        std::string setting;
        std::string complaint;
    };
    for (const auto& [program, setting, complaint] :
         std::vector<Case>{{"kestro-dravik-tracker", "HOST_RESTART_TIMEOUT: 0",
                            "HOST_RESTART_TIMEOUT must be a number above 0"},
                           {"kestro-dravik-tracker", "MAX_DOWN_HOSTS: 0",
                            "MAX_DOWN_HOSTS must be a number of at least 1"},
                           {"kestro-dravik-node-syncer", "MISSING_HYPERVISOR_GRACE: -5",
                            "MISSING_HYPERVISOR_GRACE must be a number above 0"}}) {
        const auto file = folder.write("etc/dravik.yaml", setting);

        EXPECT_EQ(run(program, in_folder), format("{}: {}: {}", EX_CONFIG, file, complaint));
    }
}

TEST_F(Console, NamesADatabaseErrorOnlyWhenVerbose) {
    settings.DB = {.ENGINE = "mysql", .PORT = support::unused_port()};

    EXPECT_EQ(console("db list"), "70: Unknown DB Error. Please contact your administrator.");
    EXPECT_THAT(console("db list --verbose"),
                StartsWith("70: Error while getting migrate versions: Can't connect"));
    EXPECT_THAT(console("db migrate"), StartsWith("70: Can't connect"));
    EXPECT_THAT(console("db"), StartsWith("2: usage:"));
}

TEST_F(Console, MigratesADatabaseWhoseFolderIsStillToBeMade) {
    settings.DB = {.ENGINE = "sqlite", .NAME = folder / "new/dravik.db"};

    EXPECT_EQ(console("db migrate 1"), "0: 0 -> 1");
}

class ConsoleOnEmptyDatabase : public support::EveryBackendTest {
protected:
    ConsoleOnEmptyDatabase() : EveryBackendTest(support::TestDatabase::empty) {}
};
ON_EVERY_BACKEND(ConsoleOnEmptyDatabase);

TEST_P(ConsoleOnEmptyDatabase, MigratesAndReportsTheVersion) {
    EXPECT_EQ(console("db list"), "0: 0");
    EXPECT_EQ(console("db migrate 1"), "0: 0 -> 1");
    EXPECT_EQ(console("db migrate 1"), "0: No changes.");
    EXPECT_THAT(console("db migrate 999"), StartsWith("70: Version 999 is unknown"));
    EXPECT_THAT(console("db migrate 0x"), HasSubstr("invalid int value"));
    EXPECT_EQ(console("db list"), "0: 1");
    EXPECT_EQ(console("db migrate 0"), "0: 1 -> 0");
}

TEST_P(ConsoleOnEmptyDatabase, MigrationsStartedAtOnceRunOneAfterTheOther) {
    const int newest = migration::get_repository().latest();
    const std::multiset<std::string> one_migrates{format("0: 0 -> {}", newest), "0: No changes.",
                                                  "0: No changes."};
    const auto start = [] {
        return std::async(std::launch::async, [] { return console("db migrate"); });
    };
    for (int round = 0; round < 20; ++round) {
        const support::TestDatabase empty(settings, GetParam(), support::TestDatabase::empty);
        std::array runs{start(), start(), start()};
        std::multiset<std::string> ends;
        for (auto& run : runs) {
            ends.insert(run.get());
        }
        ASSERT_EQ(ends, one_migrates) << "in round " << round;
        ASSERT_EQ(get_db_session().execute({"SELECT version FROM migrate_version"}).rows,
                  (std::vector<sql::Row>{{newest}}));
    }
}

// As a migration run from another controller and cut short leaves it.
TEST_F(Console, AServiceEndsOnceItsSchemaIsNoLongerWhole) {
    const support::TestDatabase database(settings);
    const auto& newest = migration::get_repository().step(migration::get_repository().latest());
    const auto one_error = [](const support::RunningProgram& service) {
        std::vector<std::string> errors = text::split(service.log(), '\n');
        std::erase_if(errors, [](const std::string& line) {
            return line.find("schema") == std::string::npos;
        });
        return errors;
    };
    const auto names_the_cut =
        testing::ElementsAre(AllOf(HasSubstr(" ERROR "), HasSubstr("a migration was cut short"),
                                   HasSubstr("\"kestro-dravik db migrate")));

    support::RunningProgram running({"kestro-dravik-tracker"});
    ASSERT_TRUE(running.logs("Starting node tracker initialization."));
    get_db_session().execute(
        {get_db_engine()->backend().adapt_definition(newest.down.front().text)});
    ASSERT_TRUE(support::eventually([&] { return !running.is_running(); }));
    EXPECT_EQ(running.stop(), EX_CONFIG);
    EXPECT_THAT(one_error(running), names_the_cut);

    support::RunningProgram starting({"kestro-dravik-tracker"});
    ASSERT_TRUE(support::eventually([&] { return !starting.is_running(); }));
    EXPECT_EQ(starting.stop(), EX_CONFIG);
    EXPECT_THAT(one_error(starting), names_the_cut);

    EXPECT_THAT(console("db migrate"), StartsWith("0: "));
    support::RunningProgram mended({"kestro-dravik-tracker"});
    EXPECT_TRUE(mended.logs("Starting node tracker initialization."));
    EXPECT_EQ(mended.stop(), 0);
}

TEST_F(Console, ListsTheScheduledTasksAndRunsOneWithItsArgumentsOnStandardInput) {
    EXPECT_THAT(console("task list"),
                testing::AllOf(StartsWith("0: +"), HasSubstr("| server_reboot "),
                               HasSubstr("| Execute and apply audit ")));

    settings.use_lab_keystone();
    // The pair goes to standard output, and the log to standard error.
    const auto result = run_program(text::words("kestro-dravik task run node_power_on"),
                                    {.input = R"({"object_id": 1, "trust_id": "unknown"})"});
    EXPECT_EQ(std::pair(result.status, result.output),
              std::pair(1, std::string(R"(["Unable to get Dravik client.",false])"
                                       "\n")));
    EXPECT_THAT(result.error, HasSubstr("Task was created with wrong authorization data."));
    EXPECT_EQ(console("task run server_reboot --args [1"),
              "70: The positional arguments are no JSON array");
    EXPECT_THAT(console("task run nothing"), format("{}: There is no task nothing.", EX_USAGE));
}

}  // namespace
}  // namespace kestro_dravik
