#include "kestro_dravik/settings.hpp"

#include "kestro_client/cmd/configure.hpp"
#include "support/environment.hpp"
#include "support/paths.hpp"
#include "support/testing.hpp"
#include "toolkit/file.hpp"
#include "toolkit/json.hpp"
#include "toolkit/pattern.hpp"
#include "toolkit/yaml.hpp"

namespace kestro_dravik {
namespace {

using testing::HasSubstr;

class SettingsFiles : public testing::Test {
protected:
    static Settings load() {
        Settings settings;
        kestro_client::load_settings(settings.fields(), MODULE_CONFIG_FILE);
        return settings;
    }

    support::TemporaryFolder folder;
    support::ScopedVariable variable{"KESTRO_CONFIG_DIR", folder.path()};
};

TEST_F(SettingsFiles, ASectionIsTakenWholeFromTheLaterFile) {
    folder.write("kestro.yaml", "LOG_LEVEL: ERROR\n"
                                "OTHER_PRODUCT: 1\n"
                                "DB: {ENGINE: mysql, PORT: 1}\n"
                                "KEYSTONE: {auth_password: 007, theirs: 1}\n");
    folder.write("dravik.yaml", "DB: {NAME: own.db, HOST: , POOL_TIMEOUT: 0.5}");

    const Settings settings = load();

    EXPECT_EQ(settings.LOG_LEVEL, toolkit::logging::Level::error);
    EXPECT_EQ(settings.KEYSTONE.auth_password.reveal(), "007");
    EXPECT_EQ(std::tie(settings.DB.ENGINE, settings.DB.NAME, settings.DB.HOST, settings.DB.PORT),
              std::tuple("sqlite", "own.db", "127.0.0.1", 3306));
    EXPECT_EQ(settings.DB.POOL_TIMEOUT.count(), 0.5);
}

TEST_F(SettingsFiles, AMistakeNamesTheFileAndTheKeyButNoValue) {
    for (const auto& [content, complaint] : std::vector<std::pair<std::string, std::string>>{
             {"DB: {PASSWORD: \"s3cret\n", ", line 2: "},
             {"DB: {PASSWORD: \"\\s3cret\"}", ", line 1: unknown escape character"},
             {"DB: {}\nDB: {}", ", line 2: this key is given twice"},
             {"DB: &self [*self]", ", line 1: too deep or too large"},
             {"s3cret", ": must hold settings, as KEY: value"},
             {"DB: s3cret", ": DB must be a section of settings"},
             {"DB: {PASSWROD: s3cret}", ": DB.PASSWROD is not a setting"},
             {"DB: {ENGINE: s3cret}", ": DB.ENGINE must be sqlite or mysql"},
             {"DB: {PORT: 1.5}", ": DB.PORT must be a whole number"},
             {"DB: {POOL_TIMEOUT: -1}", ": DB.POOL_TIMEOUT must be a number of seconds"},
             {"RPC_TIMEOUT: 0", ": RPC_TIMEOUT must be a number of at least 1"},
             {"HOST_RESTART_TIMEOUT: 0", ": HOST_RESTART_TIMEOUT must be a number above 0"},
             {"MISSING_HYPERVISOR_GRACE: -1",
              ": MISSING_HYPERVISOR_GRACE must be a number above 0"},
             {"HOST_OFF_LISTED_UP_TIME: 0", ": HOST_OFF_LISTED_UP_TIME must be a number above 0"},
             {"TIMEOUT_RESERV_NODE_UP: 0",
              ": TIMEOUT_RESERV_NODE_UP must be a number of at least 1"},
             {"EVACUATION_RETRIES: -1", ": EVACUATION_RETRIES must be a number of at least 0"},
             {"MAX_DOWN_HOSTS: 0", ": MAX_DOWN_HOSTS must be a number of at least 1"},
             {"SETTINGS_TRACKER: {mutex: 0}",
              ": SETTINGS_TRACKER.mutex must be a number of at least 1"},
             {"EXTRA_AVAILABILITY_CHECK: {ATTEMPTS: 0}",
              ": EXTRA_AVAILABILITY_CHECK.ATTEMPTS must be a number of at least 1"},
             {"TRACEBACK_ENABLED: maybe", ": TRACEBACK_ENABLED must be true or false"},
             {"LOG_LEVEL: LOUD", ": LOG_LEVEL must be DEBUG, "},
             {"CONTROLLER_PASSWORD_KEY: s3cret", ": CONTROLLER_PASSWORD_KEY must be 32 bytes"}}) {
        const std::string file = folder.write("dravik.yaml", content);

        EXPECT_THAT(&load,
                    support::Raises<toolkit::settings::Error>(testing::AllOf(
                        testing::StartsWith(file + complaint),
                        testing::Not(testing::AnyOf(HasSubstr("s3cret"), HasSubstr("\n"))))));
    }
}

void expect_same_keys(const Json& written, const Json& declared, const std::string& prefix = "") {
    for (const auto& [key, value] : declared.items()) {
        EXPECT_TRUE(written.contains(key)) << prefix << key << " is missing in conf/";
        if (value.is_object()) {
            expect_same_keys(toolkit::member(written, key), value, prefix + key + '.');
        }
    }
}

TEST_F(SettingsFiles, TheShippedOnesShowEverySettingWithItsDefault) {
    kestro_client::process_dir(BASE_DIR() / "conf");
    const Json shipped = toolkit::settings::list(load().fields());

    const toolkit::Pattern commented_setting(R"((?m)^#((?:  +[\w-]|[A-Z]).*)$)");
    Json written;
    for (const std::string_view name : {kestro_client::BASE_CONFIG_FILE, MODULE_CONFIG_FILE}) {
        folder.write(name,
                     commented_setting.replace_all(toolkit::file::read(folder / name), R"(\1)"));
        written.update(toolkit::yaml::load(folder / name));
    }

    expect_same_keys(written, shipped);
    EXPECT_EQ(toolkit::settings::list(load().fields()), shipped);
    EXPECT_EQ(shipped.at("CONTROLLER_PASSWORD_KEY"), "***");
    EXPECT_EQ(load().SNMP_DEFAULT_COMMUNITY.reveal(), "739218465170")
        << "relay boards that are stored without a password rely on it";
}

}  // namespace
}  // namespace kestro_dravik
