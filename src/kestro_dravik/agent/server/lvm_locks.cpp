#include "kestro_dravik/agent/server/lvm_locks.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

#include "kestro_dravik/volume_backends/manager.hpp"

namespace kestro_dravik::agent {
namespace {

using namespace volume_backends;
using kestro_client::CinderClient;
using kestro_client::NovaClient;
using kestro_client::Volume;

std::string local_path(std::string_view group, std::string_view name) {
    return format("/dev/mapper/{}-{}", text::replace_all(group, "-", "--"),
                  text::replace_all(name, "-", "--"));
}

std::unordered_map<std::string, Volume> volumes_by_id(const CinderClient& cinder) {
    std::unordered_map<std::string, Volume> volumes;
    for (const Volume& volume : cinder.volumes.list({.all_tenants = true})) {
        volumes.emplace(volume.id, volume);
    }
    return volumes;
}

// The back ends that the block-storage service reports with a protocol whose volumes need no lock,
// asked for only when needed. One whose pool is not reported may be of any protocol.
class ForeignBackends {
public:
    explicit ForeignBackends(const CinderClient& cinder) : cinder_(cinder) {}

    bool hold(const Volume& volume) {
        if (!keys_) {
            keys_.emplace();
            for (const kestro_client::Pool& pool : cinder_.pools.list()) {
                if (pool.storage_protocol && !is_supported_protocol(*pool.storage_protocol)) {
                    keys_->insert(key_of(pool.name));
                }
            }
        }
        return keys_->contains(key_of(volume.host.value_or("")));
    }

private:
    const CinderClient& cinder_;
    std::optional<std::set<BackendKey>> keys_;
};

std::vector<LvmLock> locks_of(const Volume& volume, const std::string& hostname,
                              const NovaClient& nova, ForeignBackends& foreign) {
    const auto found = find_lv(volume);
    if (!found) {
        if (foreign.hold(volume)) {
            return {};
        }
        const auto [host, backend] = key_of(volume.host.value_or(""));
        throw NoResultFound(
            format("No volume backend {}@{} lists {}, the logical volume of volume {}.", host,
                   backend, lv_name_of(volume), volume.id));
    }
    if (!is_lvm(found->backend)) {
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
        locks.emplace_back(local_path(group, "pool-" + lv_name_of(volume)), exclusive);
    }
    locks.emplace_back(local_path(group, lv_name_of(volume)), exclusive);
    return locks;
}

}  // namespace

std::vector<LvmLock> get_lvm_locks(const kestro_client::Session& admin,
                                   const std::string& hostname) {
    const NovaClient nova(admin);
    const auto servers = nova.servers.list({.all_tenants = true, .host = hostname});
    const CinderClient cinder = get_cinder_client(nova.session);
    const auto volumes = volumes_by_id(cinder);
    ForeignBackends foreign(cinder);
    std::vector<LvmLock> locks;
    for (const kestro_client::Server& server : servers) {
        for (const std::string& id : server.volumes_attached) {
            if (!volumes.contains(id)) {
                throw NoResultFound(format("Volume {} of server {} is not listed.", id, server.id));
            }
            std::ranges::move(locks_of(volumes.at(id), hostname, nova, foreign),
                              std::back_inserter(locks));
        }
    }
    return locks;
}

}  // namespace kestro_dravik::agent
