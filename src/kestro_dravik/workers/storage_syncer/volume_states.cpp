#include "kestro_dravik/workers/storage_syncer/volume_states.hpp"

#include <unordered_map>

#include "kestro_dravik/agent/util/protocol.hpp"
#include "kestro_dravik/volume_backends/manager.hpp"
#include "toolkit/json.hpp"
#include "toolkit/pattern.hpp"

namespace kestro_dravik::workers::storage_syncer {
namespace {

using namespace volume_backends;
using Volumes = kestro_client::CinderClient::Volumes;

constexpr Logger logger{"kestro_dravik.workers.storage_syncer.sync"};

// A report's name, or the start of it, as a volume's logical volume is named, and the id it bears.
struct NamedVolume {
    std::string lv_name;
    std::string id;
};

std::optional<NamedVolume> named_volume_of(const Json& report) {
    static const toolkit::Pattern volume_name(R"(^(volume-(\S{8}-\S{4}-\S{4}-\S{4}-\S{12})))");
    const auto groups = volume_name.groups_in(toolkit::text_member(report, "lv_name").value_or(""));
    return groups ? std::optional<NamedVolume>({groups->at(0), groups->at(1)}) : std::nullopt;
}

// Each volume that the block-storage service lists, by the name of its logical volume.
std::unordered_map<std::string, kestro_client::Volume> by_lv_name(const Volumes& volumes) {
    std::unordered_map<std::string, kestro_client::Volume> listed;
    for (kestro_client::Volume& volume : volumes.list({.all_tenants = true})) {
        std::string name = lv_name_of(volume);
        listed.emplace(std::move(name), std::move(volume));
    }
    return listed;
}

// Tells whose a logical volume is. The volumes are listed at the first question; an error of the
// listing passes.
class VolumeIds {
public:
    explicit VolumeIds(const Volumes& volumes) : volumes_(volumes) {}

    // After a migration or a retype, a volume's logical volume bears another id than the volume's.
    // One that no listed volume has is taken to bear its volume's own id. None for a logical
    // volume of that name in another back end than the volume's, such as one left behind.
    std::optional<std::string> of(const NamedVolume& named, const VolumeBackend& backend) {
        if (!by_lv_name_) {
            by_lv_name_ = by_lv_name(volumes_);
        }
        const auto listed = by_lv_name_->find(named.lv_name);
        if (listed == by_lv_name_->end()) {
            return named.id;
        }
        return is_in(listed->second, backend) ? std::optional(listed->second.id) : std::nullopt;
    }

private:
    const Volumes& volumes_;
    std::optional<std::unordered_map<std::string, kestro_client::Volume>> by_lv_name_;
};

// Empty for none.
std::string status_of(const Json& report) {
    const Json& status = toolkit::member(report, "lv_status");
    return agent::is_true(status) ? toolkit::to_text(status) : "";
}

void clear(const Volumes& volumes, const std::string& id) {
    try {
        volumes.delete_metadata(id, LV_STATUS_KEY);
    } catch (const kestro_client::NotFound<kestro_client::CinderClientErr>&) {
        logger.debug("The status of volume {} has gone already.", id);
    }
}

void sync_state(const Volumes& volumes, const std::string& id, const std::string& lv_status,
                VolumeStates& states) {
    const std::string prev_status = states.contains(id) ? states.at(id) : "";
    if (lv_status == prev_status) {
        const std::string saved_status = volumes.get(id).metadata[LV_STATUS_KEY];
        if (!saved_status.empty()) {
            states.try_emplace(id, saved_status);
        }
    } else if (lv_status.empty()) {
        clear(volumes, id);
        states.erase(id);
    } else {
        volumes.set_metadata(id, {{LV_STATUS_KEY, lv_status}});
        states[id] = lv_status;
    }
}

}  // namespace

void sync_volumes_states(const kestro_client::CinderClient& cinder_client, VolumeStates& states) {
    VolumeIds volume_ids(cinder_client.volumes);
    for (const VolumeBackend& backend : VolumeBackendManager::get_many()) {
        for (const Json& report : backend.logical_volumes.value()) {
            const auto named = named_volume_of(report);
            const auto id = named ? volume_ids.of(*named, backend) : std::nullopt;
            if (!id) {
                continue;
            }
            try {
                sync_state(cinder_client.volumes, *id, status_of(report), states);
            } catch (const std::exception& error) {
                logger.error("{}", error);
            }
        }
    }
}

}  // namespace kestro_dravik::workers::storage_syncer
