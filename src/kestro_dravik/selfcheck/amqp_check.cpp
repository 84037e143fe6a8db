#include <filesystem>
#include <optional>
#include <set>

#include "kestro_client/tasks/loader.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"
#include "kestro_dravik/workers/worker_tasks.hpp"
#include "toolkit/file.hpp"
#include "toolkit/task_queue/inspection.hpp"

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

constexpr std::array checks{
    Check{"amqp_check.TasksTest.test_registered_celery_tasks", test_registered_celery_tasks,
          "Check all tasks are registered in Celery.",
          "Проверка на то, что все задачи зарегистрированы в Celery."},
    Check{"amqp_check.TasksTest.test_registered_tasks_to_schedule",
          test_registered_tasks_to_schedule,
          "Check all schedulable tasks are registered in Celery.",
          "Проверка на то, что все задачи с возможностью планирования зарегистрированы в Celery."},
};

}  // namespace

std::span<const Check> amqp_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
