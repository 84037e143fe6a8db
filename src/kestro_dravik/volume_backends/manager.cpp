#include "kestro_dravik/volume_backends/manager.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace kestro_dravik::volume_backends {
namespace {

constexpr std::array<std::string_view, 2> SUPPORTED_STORAGE_PROTOCOLS{LVM, ISCSI};

std::string extract_host_name(std::string_view name) {
    return text::split(name, '@').front();
}

std::string extract_backend_name(std::string_view name) {
    return text::split(text::split(name, '@').back(), '#').front();
}

}  // namespace

bool is_supported_protocol(std::string_view protocol) {
    return std::ranges::count(SUPPORTED_STORAGE_PROTOCOLS, text::to_lower(protocol)) != 0;
}

bool is_lvm(const VolumeBackend& backend) {
    return text::to_lower(backend.protocol) == LVM;
}

BackendKey key_of(const VolumeBackend& backend) {
    return {backend.host, backend.volume_backend_name};
}

BackendKey key_of(std::string_view name) {
    return {extract_host_name(name), extract_backend_name(name)};
}

std::string lv_name_of(const kestro_client::Volume& volume) {
    return format("volume-{}", volume.name_id.value_or(volume.id));
}

std::optional<LogicalVolume> find_lv(const kestro_client::Volume& volume) {
    if (volume.host.value_or("").empty()) {
        return std::nullopt;
    }
    const auto [host, name] = key_of(*volume.host);
    const std::string lv_name = lv_name_of(volume);
    for (const VolumeBackend& backend : VolumeBackendManager::get_many(
             {.filters = {col(&VolumeBackend::host) == host,
                          col(&VolumeBackend::volume_backend_name) == name}})) {
        for (const Json& lv : backend.logical_volumes.value()) {
            if (toolkit::text_member(lv, "lv_name") == lv_name) {
                return LogicalVolume{lv, backend};
            }
        }
    }
    return std::nullopt;
}

bool is_in(const kestro_client::Volume& volume, const VolumeBackend& backend) {
    return volume.host && key_of(*volume.host) == key_of(backend);
}

const std::string& agent_host_of(const VolumeBackend& backend) {
    return backend.rpc_host && !backend.rpc_host->empty() ? *backend.rpc_host : backend.host;
}

std::vector<std::string> parse_volume_attachments(const kestro_client::Volume& volume,
                                                  const kestro_client::NovaClient& nova) {
    std::map<std::string, std::string> hosts_by_server;
    const auto host_of_server = [&](const std::string& id) {
        if (!hosts_by_server.contains(id)) {
            hosts_by_server.emplace(id, nova.servers.get(id).host.value_or(""));
        }
        return hosts_by_server.at(id);
    };

    std::vector<std::string> hosts;
    for (const kestro_client::VolumeAttachment& attachment : volume.attachments) {
        std::string host = attachment.host_name.value_or("");
        if (host.empty() && attachment.server_id) {
            host = host_of_server(*attachment.server_id);
        }
        if (!host.empty()) {
            hosts.push_back(std::move(host));
        }
    }
    return hosts;
}

}  // namespace kestro_dravik::volume_backends
