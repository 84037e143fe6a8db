// The tasks that copy one volume through the block-storage service. Neither waits for its copy.
#include "kestro_client/os_clients/cinder_client.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/scheduler_tasks/registration.hpp"

namespace kestro_dravik::scheduler_tasks {
namespace {

using kestro_client::CinderClient;
using kestro_client::CinderClientErr;
using kestro_client::NotFound;
using kestro_client::Volume;
using kestro_client::tasks::shown;
using kestro_client::tasks::subject_id;

constexpr Logger snapshot_logger{"kestro_dravik.scheduler_tasks.volume_snapshot"};
constexpr Logger backup_logger{"kestro_dravik.scheduler_tasks.volume_backup"};

// Named after the volume and the local time; nothing makes it unique.
std::string copy_name(const Volume& volume) {
    return format("{0}_{1}", volume.name, clock::format_local(clock::now(), "%Y-%m-%d_%H:%M:%S"));
}

std::string description_of(const Arguments& run) {
    return format("Object creation was initiated by the task with id: {0}",
                  shown(run["timetable_id"]));
}

std::optional<Volume> find_volume(const CinderClient& cinder, const std::string& id) {
    try {
        return cinder.volumes.get(id);
    } catch (const NotFound<CinderClientErr>&) {
        return std::nullopt;
    }
}

Result not_found(const std::string& id) {
    return {format("Volume with id \"{0}\" is not found.", id), false};
}

Result volume_snapshot(const Arguments& run, const CinderClient& cinder) {
    const std::string id = subject_id(run);
    const auto volume = find_volume(cinder, id);
    if (!volume) {
        return not_found(id);
    }
    const std::string name = copy_name(*volume);
    const bool force = volume->status == "in-use";
    snapshot_logger.debug(
        "{}", force ? _("Forcing to create a snapshot \"{0}\" from attached volume.", name)
                    : _("Creating volume snapshot \"{0}\".", name));
    std::string snapshot_id;
    try {
        snapshot_id = cinder.volume_snapshots.create(
            volume->id, {.name = name, .description = description_of(run), .force = force});
    } catch (const std::exception& error) {
        return {format("Unable to create snapshot for volume \"{0}\": {1}.", volume->name, error),
                false};
    }
    return {format("Successfully created snapshot \"{0}\" for volume \"{1}\" with id: {2}.", name,
                   volume->name, snapshot_id),
            true};
}

// Never forced: the service decides whether an attached volume may be backed up.
Result volume_backup(const Arguments& run, const CinderClient& cinder) {
    const std::string id = subject_id(run);
    const auto volume = find_volume(cinder, id);
    if (!volume) {
        return not_found(id);
    }
    const std::string name = copy_name(*volume);
    backup_logger.debug("{}", _("Creating volume backup \"{0}\".", name));
    std::string backup_id;
    try {
        backup_id =
            cinder.backups.create(volume->id, {.name = name, .description = description_of(run)});
    } catch (const std::exception& error) {
        return {format("Unable to create backup for volume \"{0}\": {1}.", volume->name, error),
                false};
    }
    return {format("Successfully created backup \"{0}\" for volume \"{1}\" with id: {2}.", name,
                   volume->name, backup_id),
            true};
}

}  // namespace

// clang-format off
std::vector<Registration> volume_tasks() {
    return {
        task({"volume_snapshot", "Create Snapshot", "Создать снимок", "volume", {"project"}, {},
              doc({":lang:ru Обеспечивает возможность создания снимка диска. Имя снимка",
                   "формируется автоматически и задается как имя_дата, где имя - это название",
                   "диска, дата - это дата и время создания образа в формате ГГ-ММ-ДД_ЧЧ:ММ:СС."})},
             add_client<CinderClient>(volume_snapshot)),
        task({"volume_backup", "Create Volume Backup", "Создать резервную копию диска", "volume", {"admin", "project"}, {},
              doc({":lang:ru Обеспечивает возможность создания резервной копии для диска.",
                   "Имя резервной копии формируется автоматически и задается как имя_дата,",
                   "где имя - это название диска, дата - это дата и время создания образа в",
                   "формате ГГ-ММ-ДД_ЧЧ:ММ:СС."})},
             add_client<CinderClient>(volume_backup)),
    };
}
// clang-format on

}  // namespace kestro_dravik::scheduler_tasks
