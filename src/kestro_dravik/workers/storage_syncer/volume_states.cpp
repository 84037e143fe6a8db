#include "kestro_dravik/workers/storage_syncer/volume_states.hpp"

#include "kestro_dravik/agent/util/protocol.hpp"
#include "kestro_dravik/volume_backends/manager.hpp"
#include "toolkit/json.hpp"
#include "toolkit/pattern.hpp"

namespace kestro_dravik::workers::storage_syncer {
namespace {

using namespace volume_backends;
using Volumes = kestro_client::CinderClient::Volumes;

constexpr Logger logger{"kestro_dravik.workers.storage_syncer.sync"};

std::optional<std::string> volume_id_of(const Json& report) {
    static const toolkit::Pattern volume_name(R"(^volume-(\S{8}-\S{4}-\S{4}-\S{4}-\S{12}))");
    const auto groups = volume_name.groups_in(toolkit::text_member(report, "lv_name").value_or(""));
    return groups ? std::optional(groups->front()) : std::nullopt;
}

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
    for (const VolumeBackend& backend : VolumeBackendManager::get_many()) {
        for (const Json& report : backend.logical_volumes.value()) {
            try {
                if (const auto id = volume_id_of(report)) {
                    sync_state(cinder_client.volumes, *id, status_of(report), states);
                }
            } catch (const std::exception& error) {
                logger.error("{}", error);
            }
        }
    }
}

}  // namespace kestro_dravik::workers::storage_syncer
