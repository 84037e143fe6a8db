#include "kestro_dravik/agent/server/lvm_locks.hpp"

#include <algorithm>
#include <unordered_map>

#include "kestro_dravik/helpers.hpp"
#include "kestro_dravik/volume_backends/manager.hpp"

namespace kestro_dravik::agent {
namespace {

using namespace volume_backends;
using kestro_client::NovaClient;
using kestro_client::Volume;

std::string local_path(std::string_view group, std::string_view name) {
    return format("/dev/mapper/{}-{}", text::replace_all(group, "-", "--"),
                  text::replace_all(name, "-", "--"));
}

std::unordered_map<std::string, Volume> volumes_by_id(const kestro_client::Session& session) {
    std::unordered_map<std::string, Volume> volumes;
    for (const Volume& volume : get_cinder_client(session).volumes.list({.all_tenants = true})) {
        volumes.emplace(volume.id, volume);
    }
    return volumes;
}

std::vector<LvmLock> locks_of(const Volume& volume, const std::string& hostname,
                              const NovaClient& nova) {
    const auto found = find_lv(volume.id, get_host_from_volume_obj(volume).value_or(""));
    if (!found || found->backend.protocol != LVM) {
        return {};
    }
    const std::vector<std::string> hosts = parse_volume_attachments(volume, nova);
    if (std::ranges::find(hosts, hostname) == hosts.end()) {
        return {};
    }
    const bool exclusive = hosts.size() == 1;
    const std::string& group = found->backend.vg_name;
    std::vector<LvmLock> locks;
    if (found->backend.thin_enabled) {
        locks.emplace_back(local_path(group, "pool-" + lv_name_of(volume.id)), exclusive);
    }
    locks.emplace_back(local_path(group, lv_name_of(volume.id)), exclusive);
    return locks;
}

}  // namespace

std::vector<LvmLock> get_lvm_locks(const kestro_client::Session& admin,
                                   const std::string& hostname) {
    const NovaClient nova(admin);
    const auto servers = nova.servers.list({.all_tenants = true, .host = hostname});
    const auto volumes = volumes_by_id(nova.session);
    std::vector<LvmLock> locks;
    for (const kestro_client::Server& server : servers) {
        for (const std::string& id : server.volumes_attached) {
            if (!volumes.contains(id)) {
                throw NoResultFound(format("Volume {} of server {} is not listed.", id, server.id));
            }
            std::ranges::move(locks_of(volumes.at(id), hostname, nova), std::back_inserter(locks));
        }
    }
    return locks;
}

}  // namespace kestro_dravik::agent
