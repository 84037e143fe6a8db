// The plug-in, in the real openstack client, against the running API.
#include <csignal>
#include <future>

#include <fcntl.h>

#include "kestro_dravik/agent/util/protocol.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "support/api.hpp"
#include "support/catalog_entry.hpp"
#include "support/fake_http_server.hpp"
#include "support/host_agent.hpp"
#include "support/lab.hpp"
#include "support/lab_cloud.hpp"
#include "support/nodes.hpp"
#include "toolkit/file.hpp"

namespace kestro_dravik {
namespace {

namespace process = toolkit::process;
using namespace std::literals;
using support::HostAgent;
using testing::HasSubstr;
using testing::IsEmpty;

// As the operator runs it, as "admin", with the plug-in that the build holds, and with the
// settings of CONF() for kestro-dravik-osc.
process::Environment client_environment(const support::ConfigFolder& settings) {
    process::Environment environment = settings.environment();
    for (const char* name : {"OS_AUTH_URL", "OS_USERNAME", "OS_PASSWORD", "OS_PROJECT_NAME",
                             "OS_USER_DOMAIN_NAME", "OS_PROJECT_DOMAIN_NAME"}) {
        environment[name] = support::lab::variable(name);
    }
    environment.merge(process::Environment{
        {"OS_USERNAME", "admin"},
        {"OS_PASSWORD", "admin"},
        {"OS_PROJECT_NAME", "admin"},
        {"PYTHONPATH", support::build_path("lib/python3/dist-packages")},
        {"PYTHONDONTWRITEBYTECODE", "1"},
        {"XDG_CACHE_HOME", settings.path() / "cache"},  // That of the entry points is stale.
    });
    return environment;
}

process::Result openstack(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/openstack");
    const support::ConfigFolder settings;
    return process::run(arguments, {.environment = client_environment(settings), .timeout = 120s});
}

Json json_of(const process::Result& result) {
    return toolkit::parse_json(result.output).value_or(Json());
}

struct OpenstackClient : support::DatabaseTest {
    bool use_the_lab() {
        settings.use_lab_keystone();
        settings.use_lab_broker();
        return true;
    }

    support::LabCloud lab;
    const bool lab_is_used = use_the_lab();
    const support::RunningApi api;
    const support::CatalogEntry entry{settings, api.url()};
    const support::TemporaryFolder paths;
};

TEST_F(OpenstackClient, ShowsEveryCommandInItsHelp) {
    const process::Result help = openstack({"--help"});

    EXPECT_EQ(help.status, 0) << help.error;
    for (const char* command :
         {"kso storage create", "kso storage update", "kso storage delete", "kso storage assign",
          "kso storage unassign", "kso storage list", "kso volume mirror", "kso volume pv-migrate",
          "kso db migrate", "--os-kso-dravik-api-version <kso-dravik-api-version>"}) {
        EXPECT_THAT(help.output, HasSubstr(command));
    }
    EXPECT_THAT(help.error, IsEmpty());
}

TEST_F(OpenstackClient, ManagesAvailabilityStoragesThroughTheApi) {
    const process::Result empty = openstack({"kso", "storage", "list"});
    EXPECT_EQ(std::pair(empty.status, empty.output), std::pair(70, "Storage list is empty\n"s));

    const std::string compute = paths.path(), controller = paths.path().parent_path();
    const process::Result created =
        openstack({"kso", "storage", "create", "rack", compute, controller, "-f", "json"});
    ASSERT_EQ(created.status, 0) << created.error;
    const Json storage = json_of(created);
    EXPECT_EQ(storage.at("Storage Name"), "rack");
    EXPECT_EQ(storage.at("Path for controller"), controller);
    const std::string id = toolkit::to_text(storage.at("Storage ID"));

    const process::Result missing =
        openstack({"kso", "storage", "update", id, "--name", "", "--compute-path", "/nowhere"});
    EXPECT_EQ(std::pair(missing.status, missing.error),
              std::pair(1, "ERROR: path /nowhere does not exist.\n"s));
    const process::Result updated = openstack({"kso", "storage", "update", id, "--name", "row"});
    EXPECT_EQ(updated.status, 0) << updated.error;
    EXPECT_THAT(updated.output,
                testing::AllOf(HasSubstr("| Storage Name        | row "), HasSubstr(compute)));

    const Node node = support::make_node("node-x");
    const std::string node_id = format("{}", node.id);
    for (const auto& [arguments, said] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"assign", id, "--nodes", node_id}, "Nodes have been assigned.\n"},
             {{"unassign", id, "--node", node_id}, "Node has been unassigned.\n"},
             {{"assign", node_id, "--storages", id}, "Storages have been assigned.\n"},
             {{"unassign", node_id, "--storage", id}, "Storage has been unassigned.\n"}}) {
        std::vector<std::string> command = {"kso", "storage"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const process::Result result = openstack(command);
        EXPECT_EQ(std::pair(result.status, result.output), std::pair(0, said)) << result.error;
    }

    const process::Result listed = openstack({"kso", "storage", "list", "--detail", "-f", "json"});
    EXPECT_EQ(json_of(listed), Json::parse(format(R"([{{"Storage ID": "{}", "Storage Name": "row",
        "Path for compute": "{}", "Path for controller": "{}"}}])",
                                                  id, compute, controller)));

    const process::Result refused = openstack({"kso", "storage", "delete", "999999"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.error, testing::MatchesRegex("ERROR: .+\\.\\.\n"));
    const process::Result deleted = openstack({"kso", "storage", "delete", id});
    EXPECT_EQ(std::pair(deleted.status, deleted.output),
              std::pair(0, format("Storage with id \"{}\" has been deleted\n", id)));
}

TEST_F(OpenstackClient, MirrorsAndMovesAVolumeThroughItsAgent) {
    const std::string id = lab.create_volume();
    const std::string name = lab.get("volumev3", "/volumes/" + id).at("volume").at("name");
    const HostAgent controller(agent::TargetTypes::CONTROL, "controller");
    const Json lv = {{"vg_name", "shared-vg"},
                     {"lv_name", "volume-" + id},
                     {"lv_attr", "-wi-a-----"},
                     {"devices", {{{"pv", "/dev/a"}, {"seg_size", "1.00g"}}}}};
    const Json pv = {{"vg_name", "shared-vg"}, {"pv_name", "/dev/b"}, {"pv_free", "9.00g"}};
    controller.answer("lvm_stats", {{"lvs", {lv}}, {"pvs", {pv}}});
    controller.answer("lvm_mirror", true);
    settings.STORAGE_SYNC_INTERVAL = 100ms;  // Its first pass may come before the agent's answer.
    {
        support::RunningProgram syncer({"kestro-dravik-storage-syncer"});
        const auto admin = api.client(lab.token("admin").auth_token);
        ASSERT_TRUE(support::eventually(
            [&] { return !admin.get("/volume-backends/")["volume_backends"].empty(); }, 90s));
        syncer.stop();
    }

    const process::Result mirrored =
        openstack({"kso", "volume", "mirror", name, "--type", "mirrored"});
    EXPECT_EQ(std::pair(mirrored.status, mirrored.output), std::pair(0, ""s)) << mirrored.error;
    const process::Result moved =
        openstack({"kso", "volume", "pv-migrate", id, "--source", "/dev/a"});
    EXPECT_EQ(std::pair(moved.status, moved.output), std::pair(0, ""s)) << moved.error;
    EXPECT_THAT(controller.received(),
                testing::IsSupersetOf(
                    {HostAgent::request("lvm_mirror", {{"volume_path", "shared-vg/volume-" + id},
                                                       {"mirror_count", 1}}),
                     HostAgent::request("lvm_pvmove", {{"volume_path", "shared-vg/volume-" + id},
                                                       {"source_pv", "/dev/a"},
                                                       {"dest_pv", nullptr}})}));

    const process::Result listed = openstack({"kso", "volume", "pv-migrate", id});
    EXPECT_EQ(listed.status, 0) << listed.error;
    EXPECT_THAT(listed.output, testing::StartsWith("Choose volume source PV\n"));
    EXPECT_THAT(listed.output,
                testing::ContainsRegex("Volume PV.*Segment Size(.|\n)*/dev/a.*1\\.00g"));
    EXPECT_THAT(listed.output,
                testing::ContainsRegex("Available PV.*Free Size(.|\n)*/dev/b.*9\\.00g"));

    const process::Result unknown =
        openstack({"kso", "volume", "mirror", "nothing", "--type", "standard"});
    EXPECT_EQ(std::pair(unknown.status, unknown.error),
              std::pair(1, "No volume with a name or ID of 'nothing' exists.\n"s));
}

TEST_F(OpenstackClient, ListsAsAUserWhoCannotReadTheSettingsWithTheIdentityServiceOfItsOptions) {
    // Where the settings cannot be read, the API is found under the default type of its service.
    const support::CatalogEntry by_default{settings, api.url(), "dravik"};
    // The settings name an identity service of their own, which counts what it is asked.
    const support::TcpRelay settings_keystone(support::lab::keystone_port());
    settings.KEYSTONE.auth_url = format("http://127.0.0.1:{}/v3", settings_keystone.port());
    const support::ConfigFolder folder;  // Readable by its owner alone, as /etc/kestro is.
    const support::TemporaryFolder home;
    std::filesystem::permissions(home.path(), std::filesystem::perms::all);
    process::Environment environment = client_environment(folder);
    environment["HOME"] = environment["XDG_CACHE_HOME"] = home.path();
    const auto list = [&](const std::vector<std::string>& user) {
        std::vector<std::string> command = user;
        command.insert(command.end(), {"/usr/bin/openstack", "kso", "storage", "list"});
        const auto result = process::run(command, {.environment = environment, .timeout = 120s});
        return std::tuple(result.status, result.output, result.error);
    };
    const std::vector<std::string> nobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                             "--clear-groups"};
    const auto empty = std::tuple(70, "Storage list is empty\n"s, ""s);

    EXPECT_EQ(list(nobody), empty);
    EXPECT_EQ(list({}), empty);
    EXPECT_EQ(settings_keystone.count_sent("POST /v3/auth/tokens"), 0);

    environment.erase("OS_AUTH_URL");
    EXPECT_EQ(list({}), empty);
    EXPECT_EQ(settings_keystone.count_sent("POST /v3/auth/tokens"), 1);
    const auto [status, output, error] = list(nobody);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(error, HasSubstr("Name the identity service with --os-auth-url or OS_AUTH_URL."));
}

TEST_F(OpenstackClient, MigratesTheDatabaseAndSaysWhyItCannot) {
    const process::Result migrated = openstack({"kso", "db", "migrate"});
    EXPECT_EQ(std::pair(migrated.status, migrated.output), std::pair(0, "No changes.\n"s));
    // As a 32-bit integer it is 0, which would drop every table.
    const process::Result beyond = openstack({"kso", "db", "migrate", "4294967296"});
    EXPECT_EQ(std::pair(beyond.status, beyond.error),
              std::pair(1, "ERROR: version 4294967296 is out of range.\n"s));
    EXPECT_EQ(migration::db_version(), migration::get_repository().latest());

    settings.DB.NAME = paths.write("a-file", "") / "dravik.db";
    const process::Result refused = openstack({"kso", "db", "migrate"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.output, testing::StartsWith("Could not connect to database: "));
    EXPECT_THAT(refused.error, IsEmpty());
}

TEST_F(OpenstackClient, CtrlCWhileTheApiIsAskedEndsWithStatusOneAndNothingWritten) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    const support::FakeHttpServer silent([released](const support::HttpRequest&) {
        released.wait();
        return toolkit::http::Response{.status = 503};
    });
    const support::CatalogEntry silent_entry{settings, silent.url()};
    const support::ConfigFolder folder;
    const auto input = toolkit::file::open("/dev/null", O_RDONLY);
    const auto output = toolkit::file::open(folder.write("output", ""), O_WRONLY);
    process::Child client({"/usr/bin/openstack", "kso", "storage", "list"},
                          {input.get(), output.get(), output.get()}, client_environment(folder));

    const bool asked = support::eventually([&] { return !silent.requests().empty(); });
    client.send(SIGINT);
    const int status = client.wait();
    release.set_value();

    EXPECT_TRUE(asked);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(toolkit::file::read(folder / "output"), "");
}

}  // namespace
}  // namespace kestro_dravik
