#include "kestro_dravik/workers/storage_syncer/backends.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "kestro_dravik/agent/util/client.hpp"
#include "kestro_dravik/volume_backends/manager.hpp"

namespace kestro_dravik::workers::storage_syncer {
namespace {

using namespace volume_backends;
using kestro_client::Pool;
using toolkit::member;

constexpr Logger logger{"kestro_dravik.workers.storage_syncer.sync"};

// Those that the block-storage service has, whether it reports their pools or not.
std::set<BackendKey> existing_backends(const kestro_client::CinderClient& cinder_client) {
    std::set<BackendKey> keys;
    for (const kestro_client::VolumeService& service : cinder_client.volume_services.list()) {
        keys.insert(key_of(service.host));
    }
    return keys;
}

const std::string& required(const std::optional<std::string>& value, std::string_view name) {
    if (!value) {
        throw ValueError(format("It reports no {}.", name));
    }
    return *value;
}

bool is_supported(const Pool& pool) {
    return is_supported_protocol(required(pool.storage_protocol, "storage_protocol"));
}

struct Location {
    std::string rpc_host;
    std::string vg_name;
    bool is_thin;
};

// Reads "driver:rpc_host:vg_name:lvm_type:mirrors".
Location location_of(const Pool& pool) {
    const auto fields = text::split(required(pool.location_info, "location_info"), ':');
    if (fields.size() != 5) {
        throw ValueError("Its location_info does not have five fields.");
    }
    return {.rpc_host = fields[1], .vg_name = fields[2], .is_thin = fields[3] == "thin"};
}

Json records_of_group(const Json& lvm_stat, std::string_view list, const std::string& vg_name) {
    const Json& records = member(lvm_stat, list);
    const auto names_its_group = [](const Json& record) { return record.contains("vg_name"); };
    if (!records.is_array() || !std::ranges::all_of(records, names_its_group)) {
        throw agent::MalformedReply(format("The agent's {} are no records with a vg_name.", list));
    }
    Json selected = Json::array();
    std::ranges::copy_if(records, std::back_inserter(selected),
                         [&](const Json& record) { return record["vg_name"] == vg_name; });
    return selected;
}

VolumeBackend update(const VolumeBackend& before, const VolumeBackend& backend) {
    if (VolumeBackend::table().to_row(backend) == VolumeBackend::table().to_row(before)) {
        return before;
    }
    VolumeBackend updated = VolumeBackendManager::save(backend);
    logger.debug("Updated volume backend:host={}, volume_backend_name={}", backend.host,
                 backend.volume_backend_name);
    return updated;
}

class Pass {
public:
    Pass() {
        for (const VolumeBackend& row : rows_) {
            backends_[key_of(row)] = row;
        }
    }

    void sync(const Pool& pool) {
        const BackendKey key = key_of(pool.name);
        VolumeBackend& backend = backends_[key];
        std::tie(backend.host, backend.volume_backend_name) = key;
        try {
            if (!is_supported(pool)) {
                return;
            }
            backend = store(backend, pool);
        } catch (const agent::TimeoutError&) {
            logger.error("Fetchings stats from {} timed out", backend.host);
            return;
        } catch (const agent::MalformedReply& error) {
            pass_over(pool, error);
        } catch (const ValueError& error) {
            pass_over(pool, error);
        } catch (const sql::DataError& error) {
            pass_over(pool, error);
        }
        exist_ids_.insert(backend.id);
    }

    // A pool that is not reported, or whose agent is silent, is no proof that its back end has
    // gone: its service may be disabled, down or not have reported yet.
    void remove_unconfirmed(const kestro_client::CinderClient& cinder_client) const {
        std::vector<VolumeBackend> unconfirmed;
        std::ranges::copy_if(rows_, std::back_inserter(unconfirmed), [&](const VolumeBackend& row) {
            return !exist_ids_.contains(row.id);
        });
        if (unconfirmed.empty()) {
            return;
        }
        const std::set<BackendKey> existing = existing_backends(cinder_client);
        for (const VolumeBackend& row : unconfirmed) {
            if (existing.contains(key_of(row))) {
                logger.warning("Could not confirm volume backend: host={}, volume_backend_name={}",
                               row.host, row.volume_backend_name);
                continue;
            }
            VolumeBackendManager::remove(row);
            logger.debug("Deleted volume backend:host={}, volume_backend_name={}", row.host,
                         row.volume_backend_name);
        }
    }

private:
    static void pass_over(const Pool& pool, const std::exception& reason) {
        logger.error("Passed over the pool {}: {}", pool.name, reason);
    }

    // Of syncers that race to make a back end's row, the one that loses updates the winner's.
    VolumeBackend store(const VolumeBackend& before, const Pool& pool) {
        if (before.is_stored()) {
            return update(before, described(before, pool));
        }
        try {
            VolumeBackend created = VolumeBackendManager::create(described(before, pool));
            logger.debug("Created volume backend: host={}, volume_backend_name={}", created.host,
                         created.volume_backend_name);
            return created;
        } catch (const sql::UniqueViolation&) {
            const VolumeBackend winner = VolumeBackendManager::get_one(
                {col(&VolumeBackend::host) == before.host,
                 col(&VolumeBackend::volume_backend_name) == before.volume_backend_name});
            return update(winner, described(winner, pool));
        }
    }

    // The back end as the pool and its agent describe it now.
    VolumeBackend described(VolumeBackend backend, const Pool& pool) {
        const Location location = location_of(pool);
        backend.thin_enabled = location.is_thin;
        backend.vg_name = location.vg_name;
        backend.protocol = required(pool.storage_protocol, "storage_protocol");
        backend.free_size = required(pool.free_capacity_gb, "free_capacity_gb");
        backend.total_size = required(pool.total_capacity_gb, "total_capacity_gb");
        backend.rpc_host = location.rpc_host;

        logger.debug("Fetching stats from {}", backend.host);
        const Json& lvm_stat = stats_of(location.rpc_host);
        if (lvm_stat.is_null()) {
            logger.error("Failed to get stats");
        } else {
            backend.logical_volumes = records_of_group(lvm_stat, "lvs", location.vg_name);
            backend.physical_volumes = records_of_group(lvm_stat, "pvs", location.vg_name);
        }
        return backend;
    }

    const Json& stats_of(const std::string& rpc_host) {
        if (!lvm_stats_.contains(rpc_host)) {
            lvm_stats_.emplace(rpc_host,
                               agent::RPCProxy::control_agent(rpc_host).invoke("lvm_stats"));
        }
        return lvm_stats_.at(rpc_host);
    }

    const std::vector<VolumeBackend> rows_ = VolumeBackendManager::get_many();
    std::map<BackendKey, VolumeBackend> backends_;
    std::set<Id> exist_ids_;
    std::map<std::string, Json> lvm_stats_;  // By the agent's host.
};

}  // namespace

void volume_backends_sync(const kestro_client::CinderClient& cinder_client) {
    const std::vector<Pool> pools = cinder_client.pools.list();
    Pass pass;
    for (const Pool& pool : pools) {
        pass.sync(pool);
    }
    pass.remove_unconfirmed(cinder_client);
}

}  // namespace kestro_dravik::workers::storage_syncer
