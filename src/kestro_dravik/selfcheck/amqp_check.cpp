#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <system_error>

#include "kestro_client/tasks/loader.hpp"
#include "kestro_dravik/agent/util/protocol.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"
#include "kestro_dravik/workers/celery_app.hpp"
#include "kestro_dravik/workers/worker_tasks.hpp"
#include "toolkit/amqp/connection.hpp"
#include "toolkit/file.hpp"
#include "toolkit/task_queue/inspection.hpp"
#include "toolkit/task_queue/protocol.hpp"
#include "toolkit/url.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_dravik::selfcheck {
namespace {

using kestro_client::functional::objects_list_msg;
using kestro_client::functional::service_connection_msg;
using toolkit::task_queue::TaskNames;

// The settings of the scheduling product, Kestro.Orbisk, as far as they concern us.
struct OrbiskSettings : kestro_client::Settings {
    std::vector<std::string> ENTRY_GROUPS;

    Fields fields() {
        Fields all = kestro_client::Settings::fields();
        all.push_back({"ENTRY_GROUPS", &ENTRY_GROUPS});
        return all;
    }
};

constexpr std::string_view orbisk_config_file = "orbisk.yaml";

// None where the scheduling product is not installed. Of its own settings, it ignores those that
// it does not know.
std::optional<OrbiskSettings> orbisk_settings() {
    if (!std::filesystem::exists(kestro_client::config_dir() / orbisk_config_file)) {
        return std::nullopt;
    }
    OrbiskSettings settings;
    kestro_client::load_settings(settings.fields(), orbisk_config_file,
                                 kestro_client::UnknownKeys::ignore);
    return settings;
}

// The modules that this installation offers to a group of plug-ins, from its manifests.
std::vector<std::string> entry_point_modules(const std::string& group) {
    const auto manifests = BASE_DIR() / "entry_points";
    std::vector<std::string> modules;
    if (!std::filesystem::exists(manifests)) {
        return modules;
    }
    for (const auto& entry_point : kestro_client::tasks::read_manifests(manifests)) {
        if (entry_point.group == group) {
            modules.push_back(entry_point.module);
        }
    }
    return modules;
}

// The tasks of each worker that answers. A broker that cannot be reached skips the check; one
// that refuses us is an error of the settings, and passes.
std::vector<TaskNames> registered_tasks(const toolkit::amqp::Broker& broker,
                                        std::string_view objects) {
    std::map<std::string, TaskNames> workers;
    try {
        workers = toolkit::task_queue::inspect_registered(broker);
    } catch (const toolkit::amqp::Refusal&) {
        throw;
    } catch (const toolkit::amqp::Error&) {
        skip(service_connection_msg(ServiceType::RABBIT));
    }
    if (workers.empty()) {
        fail(objects_list_msg(ServiceType::RABBIT, ugettext(objects)));
    }
    std::vector<TaskNames> tasks;
    tasks.reserve(workers.size());
    for (auto& [worker, names] : workers) {
        tasks.push_back(std::move(names));
    }
    return tasks;
}

void test_registered_celery_tasks() {
    std::set<std::string, std::less<>> registered;
    for (const TaskNames& names : registered_tasks(rabbit_broker(), "asynchronous tasks")) {
        registered.insert(names.begin(), names.end());
    }
    for (const auto& task : workers::worker_tasks()) {
        if (!registered.contains(task.name)) {
            fail(_("Task is not registered in Celery: {0}. Please try to reload Celery worker: "
                   "systemctl restart kestro-dravik-worker.",
                   task.name));
        }
    }
}

// A plug-in counts as registered when the name of one of the worker's tasks holds its module's.
void test_registered_tasks_to_schedule() {
    const auto orbisk = orbisk_settings();
    if (!orbisk) {
        skip(ugettext("Kestro.Orbisk is not installed."));
    }
    std::string registered;
    for (const TaskNames& names :
         registered_tasks(kestro_client::get_rabbit_broker(*orbisk), "scheduling tasks")) {
        registered += text::join(names, ";") + ";";
    }
    for (const std::string& group : orbisk->ENTRY_GROUPS) {
        for (const std::string& module : entry_point_modules(group)) {
            if (module.find(MODULE_NAME) != std::string::npos &&
                registered.find(module) == std::string::npos) {
                fail(_("Task is not available to schedule: {0}. Please try to reload Kestro.Orbisk "
                       "Celery worker: systemctl restart kestro-orbisk-worker.",
                       module));
            }
        }
    }
}

// A value of an INI file such as nova.conf; of a key given twice, the last.
std::optional<std::string> ini_value(const std::string& content, std::string_view section,
                                     std::string_view key) {
    std::optional<std::string> value;
    std::string current;
    for (const std::string& raw : text::split(content, '\n')) {
        const std::string_view line = text::trim(raw);
        if (line.starts_with('[') && line.ends_with(']')) {
            current = line.substr(1, line.size() - 2);
        } else if (current == section && !line.starts_with('#') && !line.starts_with(';')) {
            const auto separator = line.find_first_of("=:");
            if (separator != std::string_view::npos &&
                text::trim(line.substr(0, separator)) == key) {
                value = text::trim(line.substr(separator + 1));
            }
        }
    }
    return value;
}

using Account = std::pair<std::string, std::string>;  // A broker user and its password.

std::string decoded(std::string_view text) {
    return toolkit::url::decode(text).value_or(std::string(text));
}

// Those of "rabbit://USER:PASSWORD@HOST:PORT,USER:PASSWORD@HOST:PORT/VHOST", as oslo.messaging
// reads them: a host without them is reached as guest.
std::set<Account> accounts_of(std::string_view transport_url) {
    const auto scheme_end = transport_url.find("://");
    std::string_view hosts = transport_url.substr(
        scheme_end == std::string_view::npos ? 0 : scheme_end + std::string_view("://").size());
    hosts = hosts.substr(0, hosts.find_first_of("/?"));
    std::set<Account> accounts;
    for (const std::string& host : text::split(hosts, ',')) {
        const auto at = host.rfind('@');
        if (at == std::string::npos) {
            accounts.emplace("guest", "guest");
            continue;
        }
        const std::string_view user_info = std::string_view(host).substr(0, at);
        const auto colon = user_info.find(':');
        accounts.emplace(
            decoded(user_info.substr(0, colon)),
            colon == std::string_view::npos ? "" : decoded(user_info.substr(colon + 1)));
    }
    return accounts;
}

// Those that Nova's notifications use, from the transport URL of their own or else of Nova's
// messages, as on every compute host. Skips the check where this host's nova.conf does not say.
std::set<Account> nova_notification_accounts() {
    const std::string& path = CONF().NOVA_CONFIG_FILE;
    std::string content;
    try {
        content = toolkit::file::read(path);
    } catch (const std::system_error& error) {
        skip(_("Cannot read {0}, which names the broker user of Nova's notifications: {1}.", path,
               error.code().message()));
    }
    auto transport_url = ini_value(content, "oslo_messaging_notifications", "transport_url");
    if (!transport_url) {
        transport_url = ini_value(content, "DEFAULT", "transport_url");
    }
    if (!transport_url) {
        skip(_("{0} gives Nova's notifications no transport_url.", path));
    }
    return accounts_of(*transport_url);
}

// What the account may do to the worker's tasks, of what no compute host may. Each is tried in a
// way that changes nothing: a task that it may take goes back to the queue when the connection
// ends, unacknowledged; the queue is declared as it is; a message that it may publish is routed to
// no queue. A refusal ends a connection, so each has one of its own.
std::vector<std::string> rights_over_tasks(const toolkit::amqp::Broker& broker,
                                           const toolkit::amqp::Queue& tasks) {
    using toolkit::amqp::Connection;
    const std::string nowhere = toolkit::uuid::generate();
    const std::array<std::pair<std::string, std::function<void(Connection&)>>, 4> attempts{{
        {"take the worker's tasks", [&](Connection& as) { as.get(tasks.name); }},
        {"delete their queue",
         [&](Connection& as) {
             as.declare(toolkit::amqp::Queue{tasks.name, {}, tasks.durable});
         }},
        {"publish to their exchange",
         [&](Connection& as) {
             as.publish({.exchange = tasks.bindings.front().exchange.name, .routing_key = nowhere});
         }},
        {"publish to their queue", [&](Connection& as) { as.publish({.routing_key = nowhere}); }},
    }};
    std::vector<std::string> rights;
    for (const auto& [right, attempt] : attempts) {
        try {
            Connection as(broker);
            attempt(as);
            rights.push_back(ugettext(right));
        } catch (const toolkit::amqp::Refusal&) {
        }
    }
    return rights;
}

// The tasks carry their callers' tokens, and a forged one acts without a caller: the broker user
// that every compute host holds for Nova's notifications may only publish those.
void test_notification_user_rights() {
    const std::set<Account> accounts = nova_notification_accounts();
    const toolkit::amqp::Queue tasks = toolkit::task_queue::queue_of(workers::app());
    try {
        toolkit::amqp::Connection(rabbit_broker()).declare(tasks);  // As every publisher does.
        for (const auto& [user, password] : accounts) {
            toolkit::amqp::Broker broker = rabbit_broker();
            broker.user = user;
            broker.password = password;
            const std::vector<std::string> rights = rights_over_tasks(broker, tasks);
            if (!rights.empty()) {
                fail(_("Nova's notifications use the broker user {0}, which may {1}: give them a "
                       "user that may only publish notifications.",
                       user, text::join(rights, ", ")));
            }
        }
    } catch (const toolkit::amqp::Refusal&) {
        throw;
    } catch (const toolkit::amqp::Error&) {
        skip(service_connection_msg(ServiceType::RABBIT));
    }
}

// Each compute host holds its agent's broker user: the agents must call us in a vhost apart from
// the tasks', which the services' user must reach.
void test_agents_vhost() {
    if (!CONF().ENABLE_AGENT) {
        skip(ugettext("Host agents are not enabled."));
    }
    const toolkit::amqp::Broker tasks = rabbit_broker();
    const toolkit::amqp::Broker agents = agent::agent_broker();
    if (agents.vhost == tasks.vhost) {
        fail(_("The host agents call the services in the vhost of the tasks, {0}: give them a "
               "vhost of their own in AGENT_VHOST.",
               text::quote(tasks.vhost)));
    }
    try {
        toolkit::amqp::Connection{agents};
    } catch (const toolkit::amqp::Refusal&) {
        throw;
    } catch (const toolkit::amqp::Error&) {
        skip(service_connection_msg(ServiceType::RABBIT));
    }
}

constexpr std::array checks{
    Check{"amqp_check.TasksTest.test_registered_celery_tasks", test_registered_celery_tasks,
          "Check all tasks are registered in Celery.",
          "Проверка на то, что все задачи зарегистрированы в Celery."},
    Check{"amqp_check.TasksTest.test_registered_tasks_to_schedule",
          test_registered_tasks_to_schedule,
          "Check all schedulable tasks are registered in Celery.",
          "Проверка на то, что все задачи с возможностью планирования зарегистрированы в Celery."},
    Check{"amqp_check.TasksTest.test_notification_user_rights", test_notification_user_rights,
          "Check Nova's notification user can do nothing to the tasks.",
          "Проверка на то, что пользователь уведомлений Nova ничего не может сделать с задачами."},
    Check{"amqp_check.TasksTest.test_agents_vhost", test_agents_vhost,
          "Check the host agents are kept apart from the tasks.",
          "Проверка на то, что агенты хостов отделены от задач."},
};

}  // namespace

std::span<const Check> amqp_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
