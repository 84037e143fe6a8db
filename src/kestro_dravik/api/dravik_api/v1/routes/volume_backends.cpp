#include <set>
#include <unordered_map>

#include "kestro_dravik/agent/util/client.hpp"
#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/helpers.hpp"
#include "kestro_dravik/volume_backends/manager.hpp"

namespace kestro_dravik::api {
namespace {

using namespace volume_backends;
using agent::RPCProxy;
using kestro_client::CinderClient;
using kestro_client::Volume;

constexpr Logger logger{"kestro_dravik.api.dravik_api.v1.routes.volume_backends"};

CinderClient cinder_client(const Request& request) {
    return get_cinder_client(caller_session(CONF(), request));
}

std::string host_of(const Volume& volume) {
    return get_host_from_volume_obj(volume).value_or("");
}

Volume get_volume(const Request& request, const std::string& id, const std::string& not_found) {
    try {
        return cinder_client(request).volumes.get(id);
    } catch (const kestro_client::NotFound<kestro_client::CinderClientErr>&) {
        throw HTTPNotFound(not_found);
    }
}

template <class Refusal>
LogicalVolume get_lv(const Volume& volume, const std::string& not_found) {
    std::optional<LogicalVolume> found = find_lv(volume);
    if (!found) {
        throw Refusal(not_found);
    }
    return std::move(*found);
}

std::vector<std::string> attached_hosts(const Request& request, const Volume& volume) {
    const kestro_client::NovaClient nova(caller_session(CONF(), request));
    return parse_volume_attachments(volume, nova);
}

// Only the host that holds a logical volume's lock can change it; else the agent that serves its
// volume group.
std::string agent_host(const Request& request, const Volume& volume, const VolumeBackend& backend) {
    if (!is_lvm(backend) || volume.status != "in-use") {
        return agent_host_of(backend);
    }
    const std::vector<std::string> hosts = attached_hosts(request, volume);
    if (hosts.empty()) {
        throw HTTPBadRequest(
            _("Unable to find the host that volume {0} is attached to.", volume.id));
    }
    return hosts.front();
}

// A thin volume has no extents of its own: its pool is what moves.
std::string lv_to_move(const Volume& volume, const Json& lv) {
    constexpr std::size_t target_type = 6;
    const std::string lv_attr = text_member(lv, "lv_attr").value_or("");
    if (lv_attr.size() <= target_type) {
        throw HTTPBadRequest(_("Unable to tell whether volume {0} is thin.", volume.id));
    }
    const std::string pool_lv = text_member(lv, "pool_lv").value_or("");
    return lv_attr[target_type] == 't' && !pool_lv.empty() ? pool_lv : lv_name_of(volume);
}

Json volume_backend_list(const Request& request) {
    const auto filters =
        make_model_filters<VolumeBackend>(request, {"volume_backend_name", "host", "vg_name"});
    return make_object(
        {{"volume_backends", forms_of(VolumeBackendManager::get_many(paged(request, filters)))}});
}

Json volume_show(const Request& request) {
    const std::string& id = request.argument("volume_id");
    const Volume volume = get_volume(request, id, _("Failed to get volume with id {}.", id));
    const auto [lv, backend] = get_lv<HTTPNotFound>(volume, "Unable to find volume backend");
    Json view = make_object({{"volume_id", id},
                             {"volume_backend_name", backend.volume_backend_name},
                             {"host", backend.host},
                             {"thin_enabled", backend.thin_enabled},
                             {"logical_volume", lv}});
    if (is_lvm(backend)) {
        const std::vector<std::string> hosts = attached_hosts(request, volume);
        view["lock_hosts"] = hosts.empty() ? std::vector{backend.host} : hosts;
        view["lock_exclusive"] = hosts.size() <= 1;
    }
    return make_object({{"volume", std::move(view)}});
}

std::vector<Volume> all_volumes(const Request& request) {
    try {
        return cinder_client(request).volumes.list();
    } catch (const kestro_client::ClientException& error) {
        throw kestro_client::api::HTTPServiceUnavailable(_(CINDER_CONNECT_MSG, error));
    }
}

Json volumes_list(const Request& request) {
    std::unordered_map<std::string, Volume> by_lv_name;
    std::set<std::string> hosts;
    for (const Volume& volume : all_volumes(request)) {
        by_lv_name.emplace(lv_name_of(volume), volume);
        hosts.insert(host_of(volume));
    }
    std::vector<Json> entries;
    std::unordered_map<std::string, std::size_t> places;
    for (const VolumeBackend& backend :
         VolumeBackendManager::get_many({.filters = col(&VolumeBackend::host).in(hosts)})) {
        for (const Json& lv : backend.logical_volumes.value()) {
            const auto found = by_lv_name.find(text_member(lv, "lv_name").value_or(""));
            if (found == by_lv_name.end() || !is_in(found->second, backend)) {
                continue;
            }
            // A later back-end that lists the volume too takes over its place.
            const std::size_t place = places.emplace(found->first, places.size()).first->second;
            entries.resize(places.size());
            entries[place] = make_object({{"volume_id", found->second.id},
                                          {"volume_backend_name", backend.volume_backend_name},
                                          {"host", backend.host},
                                          {"logical_volume", lv}});
        }
    }
    return make_object({{"volumes", std::move(entries)}});
}

void volume_mirror(const Request& request) {
    const Json& mirror_count = member(request.json(), "mirror_count");
    const std::string& id = request.argument("volume_id");
    const Volume volume = get_volume(request, id, _("Failed to get volume with id {}.", id));
    const auto [lv, backend] = get_lv<HTTPBadRequest>(volume, "Unable to find volume backend.");
    const std::string host = agent_host(request, volume, backend);
    const std::string volume_path = format("{}/{}", backend.vg_name, lv_name_of(volume));

    logger.debug("Set volume {} mirror_count={} on {}", volume_path, mirror_count, host);
    const Json args = make_object({{"volume_path", volume_path}, {"mirror_count", mirror_count}});
    if (!agent::is_true(RPCProxy::control_agent(host).invoke("lvm_mirror", args))) {
        throw HTTPBadRequest("Failed to set volume mirrors");
    }
    cinder_client(request).volumes.set_metadata(volume.id, {{LV_STATUS_KEY, "mirroring"}});
}

void volume_pv_migrate(const Request& request) {
    const Json& source_pv = member(request.json(), "source_pv");
    const Json& dest_pv = member(request.json(), "dest_pv");
    const std::string& id = request.argument("volume_id");
    const Volume volume = get_volume(request, id, _("Failed to get volume with id {}", id));
    const auto [lv, backend] = get_lv<HTTPBadRequest>(volume, "Unable to find volume backend");
    const std::string host = agent_host(request, volume, backend);
    const std::string volume_path = format("{}/{}", backend.vg_name, lv_to_move(volume, lv));

    logger.debug("Migrate volume {} from PV {}{}", volume_path, source_pv,
                 agent::is_true(dest_pv) ? format(" to {}", dest_pv) : "");
    const Json args =
        make_object({{"volume_path", volume_path}, {"source_pv", source_pv}, {"dest_pv", dest_pv}});
    RPCProxy::control_agent(host, {.wait_for_reply = false}).invoke("lvm_pvmove", args);
    cinder_client(request).volumes.set_metadata(volume.id, {{LV_STATUS_KEY, "migrating_lv"}});
}

}  // namespace

void add_volume_backend_routes(Router& api) {
    api.get("/volume-backends/").to(volume_backend_list);
    api.get("/volumes/<volume_id>").to(volume_show);
    api.get("/volumes/").to(volumes_list);
    api.post("/volumes/<volume_id>/actions/mirror")
        .status(204)
        .body(schemas::volume_backends::volume_mirror())
        .admin()
        .to(volume_mirror);
    api.post("/volumes/<volume_id>/actions/pv-migrate")
        .status(202)
        .body(schemas::volume_backends::volume_pv_migrate())
        .admin()
        .to(volume_pv_migrate);
}

}  // namespace kestro_dravik::api
