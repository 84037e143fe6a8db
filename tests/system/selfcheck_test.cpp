// kestro-dravik selfcheck, run from an installation under a prefix of its own, against the lab.
#include <pwd.h>

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "support/api.hpp"
#include "support/broker.hpp"
#include "support/catalog_entry.hpp"
#include "support/fake_drs.hpp"
#include "support/lab.hpp"
#include "support/stand_ins.hpp"
#include "toolkit/json.hpp"
#include "toolkit/task_queue/inspection.hpp"

namespace kestro_dravik {
namespace {

namespace fs = std::filesystem;
using support::RunningProgram;
using support::TemporaryFolder;
using testing::HasSubstr;
using testing::StartsWith;

// A worker of Celery's own with one task: the scheduling product's, or one in the place of ours.
class CeleryWorker {
public:
    CeleryWorker(const toolkit::amqp::Broker& broker, const std::string& task)
        : script_(folder_.write("orbisk_worker.py", format(R"(
import celery
app = celery.Celery(broker="amqp://{}:{}@127.0.0.1:{}/{}")
@app.task(name="{}")
def run(): pass
)",
                                                           broker.user, broker.password.reveal(),
                                                           broker.port, broker.vhost, task))),
          worker_({"/usr/bin/python3", "-m", "celery", "--workdir", folder_.path(), "-A",
                   "orbisk_worker", "worker", "--pool", "solo", "--without-heartbeat",
                   "--without-mingle", "--without-gossip"}) {}

private:
    TemporaryFolder folder_;
    fs::path script_;
    RunningProgram worker_;
};

struct SelfCheck {
    std::string report;
    int status;
    Json record;

    Json check(std::string_view name) const {
        for (const Json& check : record.at("checks")) {
            if (check.at("name").get<std::string>().ends_with(name)) {
                return check;
            }
        }
        throw std::out_of_range(std::string(name));
    }
};

// Whether a worker answers on the broker.
bool has_worker(const toolkit::amqp::Broker& broker) {
    return support::eventually(
        [&] { return !toolkit::task_queue::inspect_registered(broker).empty(); });
}

// One whose name the process list cuts short.
const passwd& user_with_a_long_name() {
    for (const char* name : {"systemd-network", "systemd-timesync"}) {
        if (const passwd* user = getpwnam(name)) {
            return *user;
        }
    }
    throw std::runtime_error("No user has a name of more than eight letters");
}

// As the installation gives them to Nova's notifications.
support::BrokerVhost::Rights notification_rights() {
    const std::string names = R"(^(nova|(versioned_)?notifications\..+)$)";
    const std::string keys = R"(^(versioned_)?notifications\.)";
    return {.configure = names, .write = names, .read = "^nova$", .topics = {{"nova", keys, keys}}};
}

// An installation set up as docs/install.md says, beside the lab's cloud and the test's own broker,
// database, catalogue entry and features. Each check passes, or is skipped for what the lab lacks.
class Installation : public testing::Test {
protected:
    Installation() {
        support::output_of(
            {"cmake", "--install", support::build_path(""), "--prefix", prefix.path()});
        settings.use_lab_keystone();
        settings.KEYSTONE.auth_url =
            text::replace_all(settings.KEYSTONE.auth_url, "http://", "http://dravik:url-secret@");
        settings.use_lab_broker();
        settings.RABBIT_QUEUES.VHOST = dravik_vhost.name();
        dravik_vhost.grant("nova-notify", notification_rights());
        settings.AGENT_VHOST = agents_vhost.name();
        settings.NOVA_CONFIG_FILE = fs::path(std::getenv("LAB_DIR")) / "etc/nova.conf";
        settings.PXE.conf_dir = place.write("pxelinux.cfg/.keep", "").parent_path();
        settings.DHCP_LEASES_FILEPATHS = {place / "absent.leases", place.write("dhcpd.leases", "")};
        settings.DRS = drs.settings();
        settings.ENABLE_NETWORK_ISOLATION = true;
        settings.NETWORK_ISOLATION_API_HOST = "127.0.0.1";
        settings.NETWORK_ISOLATION_API_PORT = vessik.port();
        settings.ENABLE_CEPH_INTEGRATION = true;
        settings.STORAGE_CHECK_SCRIPT = place.write("storage-cluster", "#!/bin/sh\n", 0755);
        settings.SNMP_DEFAULT_COMMUNITY = "community-secret";
        settings.SENTRY.DSN = "https://sentry-key@sentry.example/1";
        migrate();
        services.add("systemctl", R"(test "$1" = is-active && ! grep -qx -- "$last" "$STOPPED")");
        api.emplace(toolkit::process::Command{}, program("kestro-dravik-api"));
        catalog.emplace(settings, api->url());
        worker.emplace(toolkit::process::Command{program("kestro-dravik-worker")});
        write_manifest("server_start = kestro_dravik.scheduler_tasks.server_start\n");
        EXPECT_TRUE(has_worker(orbisk_broker));
        EXPECT_TRUE(has_worker(kestro_client::get_rabbit_broker(settings)));
        baseline = settings;
        services_list = toolkit::file::read(prefix / "share/kestro_dravik/services");
    }

    // Undoes what a breakage has done.
    void restore() {
        static_cast<Settings&>(settings) = baseline;
        with_orbisk = true;
        stopped.clear();
        edit_config = nullptr;
        write_manifest("server_start = kestro_dravik.scheduler_tasks.server_start\n");
        prefix.write("share/kestro_dravik/services", services_list);
        fs::permissions(settings.STORAGE_CHECK_SCRIPT, fs::perms(0755));
        fs::permissions(settings.PXE.conf_dir, fs::perms(0755));
        ASSERT_EQ(chown(settings.PXE.conf_dir.c_str(), getuid(), getgid()), 0);
        tracker = real_tracker();
        stand_in_worker.reset();
        if (!catalog) {
            catalog.emplace(settings, api->url());
        }
        if (!worker) {
            worker.emplace(toolkit::process::Command{program("kestro-dravik-worker")});
            ASSERT_TRUE(has_worker(kestro_client::get_rabbit_broker(settings)));
        }
    }

    std::string real_tracker() const {
        return format("exec -a {} {}", tracker_name, program("kestro-dravik-tracker"));
    }

    void migrate(std::string_view version = "") const {
        support::output_of(
            text::words(format("{} db migrate {}", program("kestro-dravik"), version)),
            {.environment = support::ConfigFolder().environment()});
    }

    std::string program(std::string_view name) const { return prefix / "bin" / name; }

    void write_manifest(std::string_view lines) const {
        prefix.write("share/kestro_dravik/entry_points/kestro_orbisk.tasks.txt", lines);
    }

    // With the settings as they are now, and those of the scheduling product if `with_orbisk`.
    SelfCheck selfcheck(const toolkit::process::Environment& environment = {}) const {
        const support::ConfigFolder config;
        config.write("kestro.yaml", "LOG_LEVEL: INFO\n");
        if (with_orbisk) {
            config.write("orbisk.yaml", toolkit::dump_json(Json{
                                            {"RABBIT_QUEUES",
                                             {{"HOST", "127.0.0.1"},
                                              {"PORT", settings.RABBIT_QUEUES.PORT},
                                              {"USER", "dravik"},
                                              {"PASSWORD", "dravik"},
                                              {"VHOST", orbisk_vhost.name()}}},
                                            {"ENTRY_GROUPS", {"kestro_orbisk.tasks"}},
                                        }));
        }
        if (edit_config) {
            edit_config(config);
        }
        auto options = toolkit::process::Options{.environment = config.environment()};
        options.environment["STOPPED"] = place.write("stopped", stopped);
        for (const auto& [name, value] : environment) {
            options.environment[name] = value;
        }
        options.environment["TRACKER"] = tracker;
        options.environment["TRACKER_LOG"] = place / "tracker.log";
        // Each run writes a record of its own: one that wrote none must not be read another's.
        const auto json = place / "record.json";
        fs::remove(json);
        const auto result = toolkit::process::run(
            {"unshare", "--pid", "--fork", "--mount-proc", "/bin/bash", "-c", with_tracker, "bash",
             program("kestro-dravik"), "selfcheck", "--json", json},
            options);
        if (!fs::exists(json)) {
            throw std::runtime_error(format("The self-check wrote no record; it ended with status "
                                            "{} and printed:\n{}{}",
                                            result.status, result.output, result.error));
        }
        return {result.output, result.status, toolkit::parse_json(toolkit::file::read(json))};
    }

    support::TestSettings settings;
    const TemporaryFolder prefix;
    const TemporaryFolder place;
    const support::StandIns services;
    support::BrokerVhost dravik_vhost;
    const support::BrokerVhost agents_vhost;
    const support::BrokerVhost orbisk_vhost;
    const support::TestDatabase database{settings, support::Backend::mariadb};
    const support::FakeDrs drs;
    const support::FakeHttpServer vessik{[](const support::HttpRequest&) {
        return toolkit::http::Response{200, {}, "[]"};
    }};
    const toolkit::amqp::Broker orbisk_broker{.host = "127.0.0.1",
                                              .port = support::lab::port("LAB_BROKER_PORT"),
                                              .user = "dravik",
                                              .password = "dravik",
                                              .vhost = orbisk_vhost.name()};
    const CeleryWorker orbisk_worker{orbisk_broker,
                                     "kestro_dravik.scheduler_tasks.server_start.run"};
    std::optional<support::RunningApi> api;
    std::optional<support::CatalogEntry> catalog;
    std::optional<RunningProgram> worker;
    // The check looks for the tracker in the process list, which is the selfcheck's own: another
    // tracker on the machine is none of its business. Everything in it ends with the selfcheck. The
    // PATH may be a case's.
    static constexpr std::string_view tracker_name = "kestro_dravik.cmd.start_tracker";
    static constexpr const char* with_tracker = R"(
        if [ -n "$TRACKER" ]; then
            /bin/bash -c "$TRACKER" >"$TRACKER_LOG" 2>&1 &
            until /usr/bin/grep -qa kestro_dravik.cmd.start_tracker "/proc/$!/cmdline"; do
                kill -0 "$!" || exit 1
                /usr/bin/sleep 0.01
            done
        fi
        exec "$@")";
    std::string tracker = real_tracker();  // A shell command; none is empty.
    std::optional<CeleryWorker> stand_in_worker;
    Settings baseline;
    std::string services_list;

    bool with_orbisk = true;
    std::string stopped;  // The units that systemctl calls inactive, one a line.
    std::function<void(const support::ConfigFolder&)> edit_config;
};

TEST_F(Installation, EveryCheckPassesOrIsSkippedForItsReason) {
    const SelfCheck run = selfcheck();

    EXPECT_THAT(support::output_of({"ldd", program("kestro-dravik")}),
                Not(HasSubstr(support::build_path("").string())));
    std::vector<std::string> verify{"systemd-analyze", "verify"};
    for (const auto& unit : fs::directory_iterator(prefix / "lib/systemd/system")) {
        verify.push_back(unit.path());
    }
    EXPECT_EQ(verify.size(), 10);
    const auto verified = toolkit::process::run(verify, {.merge_streams = true});
    EXPECT_EQ(verified.status, 0) << verified.output;

    EXPECT_EQ(run.status, 0) << run.report;
    EXPECT_EQ(run.record["successful"], true);
    for (const Json& check : run.record["checks"]) {
        EXPECT_EQ(check["outcome"], "passed") << check;
    }
    EXPECT_THAT(run.report, HasSubstr("\nPassed: 18, failed: 0, skipped: 0, errors: 0.\n"));
    for (const std::string& secret :
         {std::string("url-secret"), std::string("community-secret"), std::string("sentry-key"),
          std::string("balance"), settings.CONTROLLER_PASSWORD_KEY.reveal(),
          settings.APPLAYER_AUTH_KEY.reveal()}) {
        EXPECT_THAT(run.report + run.record.dump(), Not(HasSubstr(secret)));
    }
    const Json& variables = run.record["variables"];
    EXPECT_EQ(variables["DB"]["PASSWORD"], "***");
    EXPECT_EQ(variables["RABBIT_QUEUES"]["PASSWORD"], "***");
    EXPECT_EQ(variables["KEYSTONE"]["auth_password"], "***");
    EXPECT_THAT(variables["KEYSTONE"]["auth_url"].get<std::string>(), StartsWith("http://***@"));
    EXPECT_EQ(run.record["variables"]["KEYSTONE"]["auth_user"], "dravik");
    EXPECT_EQ(run.record["variables"]["PXE"]["conf_dir"], settings.PXE.conf_dir);
}

// Each breakage makes its check fail, or be skipped, with its text. A broken configuration is
// reported, and so are checks that end with an error.
TEST_F(Installation, EachBreakageIsFoundByItsCheck) {
    const std::string user = toolkit::process::login_name();
    const auto unused = [] { return support::unused_port(); };
    const auto rewrite = [this](std::string_view file, const std::function<void(Json&)>& edit) {
        edit_config = [file, edit](const support::ConfigFolder& config) {
            Json content = toolkit::parse_json(toolkit::file::read(config / file));
            edit(content);
            config.write(file, content.dump());
        };
    };
    const auto unreachable = [](std::string_view service) {
        return format("Could not connect to {}. Check that it runs, and its settings.", service);
    };
    const std::string section_message =
        "Error. Invalid config file! Check existence of sections in config file.";
    const std::string not_running =
        "kestro_dravik.cmd.start_tracker process is not running. Try to run 'systemctl status "
        "kestro-dravik-tracker' to check its status.";
    struct Breakage {
        std::string_view what;
        std::function<void()> apply;
        std::string_view check;
        std::string_view outcome;
        testing::Matcher<std::string> message;
        toolkit::process::Environment environment = {};
    };
    const Breakage breakages[] = {
        {"the worker stopped", [&] { worker.reset(); }, "test_registered_celery_tasks", "failed",
         "Could not get the list of asynchronous tasks from RabbitMQ. Check that their worker "
         "runs."},
        {"a worker that lacks a task",
         [&] {
             worker.reset();
             stand_in_worker.emplace(kestro_client::get_rabbit_broker(settings),
                                     "kestro_dravik.host.tasks.evacuate_host");
             ASSERT_TRUE(has_worker(kestro_client::get_rabbit_broker(settings)));
         },
         "test_registered_celery_tasks", "failed",
         "Task is not registered in Celery: kestro_dravik.host.tasks.shut_down_host. Please try to "
         "reload Celery worker: systemctl restart kestro-dravik-worker."},
        {"the broker away", [&] { settings.RABBIT_QUEUES.PORT = unused(); },
         "test_registered_celery_tasks", "skipped", unreachable("RabbitMQ")},
        {"the broker refusing us", [&] { settings.RABBIT_QUEUES.PASSWORD = "wrong"; },
         "test_registered_celery_tasks", "error", HasSubstr("ACCESS_REFUSED")},
        {"Nova's notifications as the services' user",
         [&] {
             settings.NOVA_CONFIG_FILE =
                 place.write("nova.conf", "[DEFAULT]\ntransport_url = rabbit://dravik:dravik@h:1/\n"
                                          "[oslo_messaging_notifications]\ndriver = messagingv2\n");
         },
         "test_notification_user_rights", "failed",
         "Nova's notifications use the broker user dravik, which may take the worker's tasks, "
         "delete their queue, publish to their exchange, publish to their queue: give them a user "
         "that may only publish notifications."},
        {"a notification user that may read the tasks",
         [&] {
             const std::string user = support::unique_name();
             auto rights = notification_rights();
             rights.read = ".*";
             dravik_vhost.add_user(user, rights);
             const std::string encoded = text::replace_all(user, ".", "%2E");
             settings.NOVA_CONFIG_FILE = place.write(
                 "nova.conf", format("[oslo_messaging_notifications]\n"
                                     "transport_url = rabbit://{0}:{0}@h:1,{0}:{0}@i:1/dravik\n",
                                     encoded));
         },
         "test_notification_user_rights", "failed",
         testing::MatchesRegex("Nova's notifications use the broker user test\\.[-0-9a-f]+, which "
                               "may take the worker's tasks: give them a user that may only "
                               "publish notifications\\.")},
        {"no nova.conf", [&] { settings.NOVA_CONFIG_FILE = place / "absent"; },
         "test_notification_user_rights", "skipped",
         format("Cannot read {}, which names the broker user of Nova's notifications: No such file "
                "or directory.",
                place / "absent")},
        {"the agents in the tasks' vhost", [&] { settings.AGENT_VHOST = ""; }, "test_agents_vhost",
         "failed",
         format("The host agents call the services in the vhost of the tasks, {}: give them a "
                "vhost of their own in AGENT_VHOST.",
                text::quote(dravik_vhost.name()))},
        {"no agents' vhost", [&] { settings.AGENT_VHOST = support::unique_name(); },
         "test_agents_vhost", "error", HasSubstr("NOT_ALLOWED")},
        {"no host agents", [&] { settings.ENABLE_AGENT = false; }, "test_agents_vhost", "skipped",
         "Host agents are not enabled."},
        {"no scheduling product", [&] { with_orbisk = false; }, "test_registered_tasks_to_schedule",
         "skipped", "Kestro.Orbisk is not installed."},
        {"a plug-in that its worker lacks",
         [&] { write_manifest("x = kestro_dravik.scheduler_tasks.server_stop\n"); },
         "test_registered_tasks_to_schedule", "failed",
         "Task is not available to schedule: kestro_dravik.scheduler_tasks.server_stop. Please try "
         "to reload Kestro.Orbisk Celery worker: systemctl restart kestro-orbisk-worker."},
        {"the catalogue entry gone", [&] { catalog.reset(); },
         "test_dravik_api_service_registration", "failed",
         StartsWith("Keystone has no service of the type dravik-")},
        {"the API stopped", [&] { api->stop(); }, "test_dravik_api_connection", "failed",
         "The request to Dravik API failed. Check that it runs, and its endpoint in Keystone."},
        {"a script that others cannot read",
         [&] { fs::permissions(settings.STORAGE_CHECK_SCRIPT, fs::perms(0750)); },
         "test_ceph_script", "failed", "Read permissions are not set for all users."},
        {"no script", [&] { settings.STORAGE_CHECK_SCRIPT = place / "absent"; }, "test_ceph_script",
         "failed", format("Script is not found: {}.", place / "absent")},
        {"no storage cluster", [&] { settings.ENABLE_CEPH_INTEGRATION = false; },
         "test_ceph_script", "skipped", "Ceph integration is not enabled."},
        {"no base file",
         [&] { edit_config = [](const auto& config) { fs::remove(config / "kestro.yaml"); }; },
         "test_config_file_existence", "failed",
         AllOf(StartsWith("Following configuration files are not found: /"),
               testing::EndsWith("/kestro.yaml."))},
        {"an empty module file",
         [&] { edit_config = [](const auto& config) { config.write("dravik.yaml", "# none\n"); }; },
         "test_config_file_existence", "error",
         testing::EndsWith("dravik.yaml: the file holds no settings")},
        {"a settings folder that others may write",
         [&] {
             edit_config = [](const auto& config) {
                 fs::permissions(config.path(), fs::perms::group_write, fs::perm_options::add);
             };
         },
         "test_config_file_existence", "failed",
         testing::MatchesRegex(
             "Others than its owner may write /[^ ]+: run 'chmod go-w /[^ ]+'\\.")},
        {"a PXE section that is no mapping",
         [&] { rewrite("dravik.yaml", [](Json& content) { content["PXE"] = "/srv/tftp"; }); },
         "test_config_file_existence", "failed", section_message},
        {"a PXE section that is no mapping, for Keystone",
         [&] { rewrite("dravik.yaml", [](Json& content) { content["PXE"] = "/srv/tftp"; }); },
         "test_connection_to_keystone", "error",
         AllOf(StartsWith("/"), HasSubstr("dravik.yaml: PXE"))},
        {"a DB section without NAME",
         [&] { rewrite("dravik.yaml", [](Json& content) { content["DB"].erase("NAME"); }); },
         "test_config_file_existence", "failed", section_message},
        {"a migration missing", [&] { migrate("0"); }, "test_migrations_applied", "failed",
         "Not all migrations applied, please, run 'openstack kso db migrate'."},
        {"a migration cut short",
         [] {
             const auto& repository = migration::get_repository();
             get_db_session().execute({get_db_engine()->backend().adapt_definition(
                 repository.step(repository.latest()).down.front().text)});
         },
         "test_migrations_applied", "failed",
         "A migration was cut short, please, run 'openstack kso db migrate'."},
        {"the database away", [&] { settings.DB.PORT = unused(); }, "test_migrations_applied",
         "failed", unreachable("the database")},
        {"the DRS service away", [&] { settings.DRS.DRS_PORT = unused(); },
         "test_drs_service_availability", "failed", StartsWith("DRS service is not available: ")},
        {"no DRS service", [&] { settings.DRS.DRS_HOSTNAME = ""; }, "test_drs_service_availability",
         "skipped", "DRS service is not set."},
        {"no network isolation host", [&] { settings.NETWORK_ISOLATION_API_HOST = ""; },
         "test_net_isolation", "failed", "'NETWORK_ISOLATION_API_HOST' parameter is not set."},
        {"the network isolation service away",
         [&] { settings.NETWORK_ISOLATION_API_PORT = unused(); }, "test_net_isolation", "failed",
         "Network isolation service is not available: Unable to connect to the network isolation "
         "service.."},
        {"no network isolation", [&] { settings.ENABLE_NETWORK_ISOLATION = false; },
         "test_net_isolation", "skipped", "Network isolation is not enabled."},
        {"Keystone away",
         [&] { settings.KEYSTONE.auth_url = format("http://127.0.0.1:{}/v3", unused()); },
         "test_connection_to_keystone", "failed", unreachable("Keystone")},
        {"Keystone away, for Nova",
         [&] { settings.KEYSTONE.auth_url = format("http://127.0.0.1:{}/v3", unused()); },
         "test_connection_to_nova", "failed", unreachable("Nova")},
        {"no ping",
         [] {},
         "test_ping_command",
         "failed",
         "Warning! Command ping hasn't been found. Full module functionality isn't guaranteed.",
         {{"PATH", place.path()}}},
        {"no arp",
         [] {},
         "test_arp_command",
         "failed",
         "Warning! Command arp hasn't been found. Full module functionality isn't guaranteed.",
         {{"PATH", place.path()}}},
        {"no PXE folder", [&] { settings.PXE.conf_dir = place / "absent"; },
         "test_pxe_folder_owner_write_permissions", "skipped",
         "Folder for PXE images does not exist, check config PXE parameter."},
        {"only a search for the tracker",
         [&] { tracker = format("exec -a 'grep {}' /usr/bin/sleep 300", tracker_name); },
         "test_pxe_folder_owner_write_permissions", "skipped", not_running},
        {"the tracker stopped", [&] { tracker.clear(); }, "test_pxe_folder_owner_write_permissions",
         "skipped", not_running},
        {"a PXE folder of another owner",
         [&] { ASSERT_EQ(chown(settings.PXE.conf_dir.c_str(), 65534, 65534), 0); },
         "test_pxe_folder_owner_write_permissions", "failed",
         format("{} is not owner of PXE images folder.", user)},
        {"a PXE folder that its owner cannot write",
         [&] { fs::permissions(settings.PXE.conf_dir, fs::perms(0555)); },
         "test_pxe_folder_owner_write_permissions", "failed",
         format("{} doesn't have write permissions to PXE images folder.", user)},
        {"a tracker whose user has a long name",
         [&] {
             const passwd& owner = user_with_a_long_name();
             ASSERT_EQ(chown(settings.PXE.conf_dir.c_str(), owner.pw_uid, owner.pw_gid), 0);
             tracker = format("exec /usr/bin/setpriv --reuid={} --regid={} --clear-groups "
                              "/bin/bash -c 'exec -a {} /usr/bin/sleep 300'",
                              owner.pw_uid, owner.pw_gid, tracker_name);
         },
         "test_pxe_folder_owner_write_permissions", "passed", ""},
        {"no leases", [&] { settings.DHCP_LEASES_FILEPATHS = {place / "absent.leases"}; },
         "test_leases_files_exist", "skipped",
         "No leases file found. Looks like you don't have a DHCP server."},
        {"a unit stopped", [&] { stopped = "kestro-dravik-worker\n"; },
         "test_dravik_systemd_services", "failed",
         "Not all services are running. Please, run 'systemctl restart kestro-dravik-worker'."},
        {"no agents, and no agent installed",
         [&] {
             settings.ENABLE_AGENT = false;
             stopped = "kestro-dravik-agent\n";
             prefix.write("share/kestro_dravik/services",
                          text::replace_all(services_list, "kestro-dravik-agent\n", ""));
         },
         "test_dravik_systemd_services", "passed", ""},
        {"no agents", [&] { settings.ENABLE_AGENT = false, stopped = "kestro-dravik-agent\n"; },
         "test_dravik_systemd_services", "passed", ""},
    };

    for (const Breakage& breakage : breakages) {
        SCOPED_TRACE(breakage.what);
        breakage.apply();
        const SelfCheck run = selfcheck(breakage.environment);
        const Json check = run.check(breakage.check);
        EXPECT_EQ(check["outcome"], breakage.outcome);
        EXPECT_THAT(check["message"].get<std::string>(), breakage.message);
        EXPECT_EQ(run.status, run.record["successful"] == true ? 0 : 1);
        restore();
        if (breakage.what.starts_with("a migration")) {
            migrate();
        }
    }
}

}  // namespace
}  // namespace kestro_dravik
