// The tasks that act on one server through the compute service.
#include <algorithm>
#include <array>
#include <variant>

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/scheduler_tasks/registration.hpp"

namespace kestro_dravik::scheduler_tasks {
namespace {

using kestro_client::NotFound;
using kestro_client::NovaClient;
using kestro_client::NovaClientErr;
using kestro_client::RebootType;
using kestro_client::Server;
using kestro_client::tasks::shown;
using kestro_client::tasks::subject_id;
using toolkit::fill;

constexpr Logger image_logger{"kestro_dravik.scheduler_tasks.server_create_image"};

constexpr const char* not_found = "Instance with id \"{0}\" is not found.";

// A task of the family that asks for one action and reports it by the server's name.
struct ServerAction {
    const char* unique_code;
    void (*act)(const NovaClient&, const Server&, const Arguments&);
    const char* success;  // {0}: the server's name
    const char* failure;  // {0}: the server's name, {1}: the error
};

void start(const NovaClient& nova, const Server& server, const Arguments&) {
    nova.servers.start(server.id);
}
void stop(const NovaClient& nova, const Server& server, const Arguments&) {
    nova.servers.stop(server.id);
}
void pause(const NovaClient& nova, const Server& server, const Arguments&) {
    nova.servers.pause(server.id);
}
void unpause(const NovaClient& nova, const Server& server, const Arguments&) {
    nova.servers.unpause(server.id);
}
void suspend(const NovaClient& nova, const Server& server, const Arguments&) {
    nova.servers.suspend(server.id);
}
void resume(const NovaClient& nova, const Server& server, const Arguments&) {
    nova.servers.resume(server.id);
}
void shelve(const NovaClient& nova, const Server& server, const Arguments&) {
    nova.servers.shelve(server.id);
}
void unshelve(const NovaClient& nova, const Server& server, const Arguments&) {
    nova.servers.unshelve(server.id);
}

// Hard only if the scheduling product says so in a positional argument.
void reboot(const NovaClient& nova, const Server& server, const Arguments& run) {
    nova.servers.reboot(server.id,
                        run.has_positional("HARD") ? RebootType::HARD : RebootType::SOFT);
}

// clang-format off
constexpr std::array server_actions{
    ServerAction{"server_start", start,
                 "Instance \"{0}\" is successfully started.", "Unable to start instance \"{0}\": {1}."},
    ServerAction{"server_stop", stop,
                 "Instance \"{0}\" is successfully stopped.", "Unable to stop instance \"{0}\": {1}."},
    ServerAction{"server_pause", pause,
                 "Instance \"{0}\" is successfully paused.", "Unable to pause instance \"{0}\": {1}."},
    ServerAction{"server_unpause", unpause,
                 "Instance \"{0}\" is successfully unpaused.", "Unable to unpause instance \"{0}\": {1}."},
    ServerAction{"server_suspend", suspend,
                 "Instance \"{0}\" is successfully suspended.", "Unable to suspend instance \"{0}\": {1}."},
    ServerAction{"server_resume", resume,
                 "Instance \"{0}\" is successfully resumed.", "Unable to resume instance \"{0}\": {1}."},
    ServerAction{"server_shelve", shelve,
                 "Instance \"{0}\" is successfully shelved.", "Unable to shelve instance \"{0}\": {1}."},
    ServerAction{"server_unshelve", unshelve,
                 "Instance \"{0}\" is successfully unshelved.", "Unable to unshelve instance \"{0}\": {1}."},
    ServerAction{"server_reboot", reboot,
                 "Instance \"{0}\" is successfully rebooted.", "Unable to reboot instance \"{0}\": {1}."},
};
// clang-format on

const ServerAction& action_of(std::string_view unique_code) {
    return *std::ranges::find(server_actions, unique_code, &ServerAction::unique_code);
}

// The server that the run names, or the result that says there is none.
std::variant<Server, Result> find_server(const NovaClient& nova, const Arguments& run) {
    const std::string id = subject_id(run);
    try {
        return nova.servers.get(id);
    } catch (const NotFound<NovaClientErr>&) {
        return Result{fill(not_found, id), false};
    }
}

// The one body of the family: the action does not wait, and is not looked at again.
Result run_server_action(const ServerAction& action, const Arguments& run, const NovaClient& nova) {
    const auto found = find_server(nova, run);
    if (const Result* missing = std::get_if<Result>(&found)) {
        return *missing;
    }
    const Server& server = std::get<Server>(found);
    try {
        action.act(nova, server, run);
    } catch (const std::exception& error) {
        return {fill(action.failure, server.name, error), false};
    }
    return {fill(action.success, server.name), true};
}

Result server_rebuild(const Arguments& run, const NovaClient& nova) {
    const auto found = find_server(nova, run);
    if (const Result* missing = std::get_if<Result>(&found)) {
        return *missing;
    }
    const Json& password = run["action_password"];
    const Json& disk_config = run["disk_config"];
    const kestro_client::Rebuild rebuild{
        .image_id = shown(run["image_id"]),
        .password = password.is_null() ? std::nullopt : std::optional(Secret(shown(password))),
        .disk_config = disk_config.is_null() ? std::nullopt : std::optional(shown(disk_config))};
    try {
        nova.servers.rebuild(std::get<Server>(found).id, rebuild);
    } catch (const std::exception& error) {
        return {format("Unable to rebuild instance because of error : {0}.", error), false};
    }
    return {"Instance is successfully rebuilt.", true};
}

Result server_create_image(const Arguments& run, const NovaClient& nova) {
    const auto found = find_server(nova, run);
    if (const Result* missing = std::get_if<Result>(&found)) {
        return *missing;
    }
    const Server& server = std::get<Server>(found);
    const std::string image_name =
        format("{0}_{1}", server.name, clock::format_local(clock::now(), "%Y-%m-%d_%H:%M:%S"));
    image_logger.debug("{}",
                       _("create image for instance, with name = \"{0}\". image name = \"{1}\".",
                         server.name, image_name));
    std::string image_id;
    try {
        image_id = nova.servers.create_image(server.id, image_name, {{"image_type", "image"}});
    } catch (const std::exception& error) {
        return {format("Unable to create image for instance \"{0}\": {1}.", server.name, error),
                false};
    }
    return {format("Successfully created image \"{0}\" for instance \"{1}\" with id: {2}.",
                   image_name, server.name, image_id),
            true};
}

Registration server_action(Registration registration) {
    const ServerAction& action = action_of(registration.unique_code);
    return task(std::move(registration),
                add_client<NovaClient>([&action](const Arguments& run, const NovaClient& nova) {
                    return run_server_action(action, run, nova);
                }));
}

}  // namespace

// clang-format off
std::vector<Registration> server_tasks() {
    const std::vector<std::string> all_groups = {"admin", "vdi", "project"};
    return {
        server_action({"server_start", "Start Instance", "Запустить машину", "instance", all_groups, {},
            doc({":lang:ru Обеспечивает возможность включения конкретной виртуальной машины."})}),
        server_action({"server_stop", "Shut Off Instance", "Выключить машину", "instance", all_groups, {},
            doc({":lang:ru Обеспечивает возможность выключения конкретной виртуальной машины."})}),
        server_action({"server_pause", "Pause Instance", "Поставить на паузу машину", "instance", all_groups, {},
            doc({":lang:ru Обеспечивает возможность постановки на паузу конкретной", "виртуальной машины."})}),
        server_action({"server_unpause", "Unpause Instance", "Снять с паузы машину", "instance", all_groups, {},
            doc({":lang:ru Обеспечивает возможность снятия с паузы конкретной виртуальной", "машины."})}),
        server_action({"server_suspend", "Suspend Instance", "Приостановить машину", "instance", {"admin", "project"}, {},
            doc({":lang:ru Обеспечивает возможность остановки конкретной виртуальной машины."})}),
        server_action({"server_resume", "Resume Instance", "Возобновить машину", "instance", {"admin", "project"}, {},
            doc({":lang:ru Обеспечивает возможность запуска конкретной виртуальной машины."})}),
        server_action({"server_shelve", "Shelve Instance", "Архивировать машину", "instance", all_groups, {},
            doc({":lang:ru Обеспечивает возможность архивирования конкретной виртуальной", "машины."})}),
        server_action({"server_unshelve", "Unshelve Instance", "Разархивировать машину", "instance", {"admin", "project", "vdi"}, {},
            doc({":lang:ru Обеспечивает возможность разархивирования конкретной виртуальной", "машины."})}),
        server_action({"server_reboot", "Hard Reboot Instance", "Жесткая перезагрузка машины", "instance", {"admin", "project"}, {},
            doc({":lang:ru Обеспечивает возможность перезагрузки конкретной виртуальной", "машины.",
                 "В зависимости от переданного аргумента (SOFT или HARD) возможны мягкая или",
                 "жесткая перезагрузки."})}),
        task({"server_rebuild", "Rebuild", "Перестроить", "instance", {"admin", "project", "vdi"}, {},
              doc({":lang:ru Обеспечивает возможность перестройки конкретной виртуальной", "машины."})},
             add_client<NovaClient>(server_rebuild), {"image_id"}),
        task({"server_create_image", "Create Image", "Снять образ", "instance", {"admin", "project"}, {},
              doc({":lang:ru Обеспечивает возможность создания образа виртуальной машины. Имя",
                   "образа формируется автоматически и задается как имя_дата, где имя - это",
                   "название виртуальной машины, дата - это дата и время создания образа в",
                   "формате ГГ-ММ-ДД_ЧЧ:ММ:СС."})},
             add_client<NovaClient>(server_create_image)),
    };
}
// clang-format on

}  // namespace kestro_dravik::scheduler_tasks
