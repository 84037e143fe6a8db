#include "kestro_client/os_clients/cinder_client.hpp"

#include "toolkit/json.hpp"

namespace kestro_client {
namespace {

using toolkit::make_object;
using toolkit::member;
using toolkit::text_member;

constexpr ServiceKind BLOCK_STORAGE{"volumev3", "", "", make_error<CinderClientErr>};

std::vector<VolumeAttachment> to_attachments(const Json& records) {
    std::vector<VolumeAttachment> attachments;
    for (const Json& attachment : records) {
        attachments.push_back({.server_id = text_member(attachment, "server_id"),
                               .host_name = text_member(attachment, "host_name")});
    }
    return attachments;
}

Volume to_volume(const Json& volume) {
    return {.id = volume.at("id"),
            .name = text_member(volume, "name"),
            .status = volume.at("status"),
            .host = text_member(volume, "os-vol-host-attr:host"),
            .name_id = text_member(volume, "os-vol-mig-status-attr:name_id"),
            .attachments = to_attachments(member(volume, "attachments")),
            .metadata = text_members(member(volume, "metadata"))};
}

std::optional<std::string> to_capacity(const Json& value) {
    return value.is_null() ? std::nullopt : std::optional(toolkit::to_text(value));
}

Pool to_pool(const Json& pool) {
    const Json& capabilities = member(pool, "capabilities");
    return {.name = pool.at("name"),
            .storage_protocol = text_member(capabilities, "storage_protocol"),
            .location_info = text_member(capabilities, "location_info"),
            .free_capacity_gb = to_capacity(member(capabilities, "free_capacity_gb")),
            .total_capacity_gb = to_capacity(member(capabilities, "total_capacity_gb"))};
}

VolumeService to_volume_service(const Json& service) {
    return {.host = service.at("host")};
}

std::string metadata_path(const std::string& id) {
    return path_of("/volumes", id) + "/metadata";
}

}  // namespace

CinderClient::CinderClient(const Session& session)
    : volumes{{session, BLOCK_STORAGE}},
      volume_snapshots{volumes.service, "snapshot"},
      backups{volumes.service, "backup"},
      pools{volumes.service},
      volume_services{volumes.service} {}

std::vector<Volume> CinderClient::Volumes::list(const VolumeFilter& filter) const {
    toolkit::url::Query query;
    if (filter.all_tenants) {
        query.emplace_back("all_tenants", "1");
    }
    if (filter.name) {
        query.emplace_back("name", *filter.name);
    }
    return service.list("/volumes/detail", "volumes", to_volume, query);
}

Volume CinderClient::Volumes::get(const std::string& id) const {
    return service.get(path_of("/volumes", id), "volume", to_volume);
}

void CinderClient::Volumes::set_metadata(const std::string& id, const Metadata& metadata) const {
    service.send("POST", metadata_path(id), "metadata", metadata);
}

void CinderClient::Volumes::delete_metadata(const std::string& id, const std::string& key) const {
    service.remove(path_of(metadata_path(id), key));
}

std::string CinderClient::Copies::create(const std::string& volume_id,
                                         const VolumeCopy& copy) const {
    Json fields = make_object(
        {{"volume_id", volume_id}, {"name", copy.name}, {"description", copy.description}});
    if (copy.force) {
        fields["force"] = true;
    }
    return service.ask<std::string>(
        "POST", format("/{}s", kind), make_object({{kind, fields}}), kind,
        [](const Json& made) { return made.at("id").get<std::string>(); });
}

std::vector<Pool> CinderClient::Pools::list() const {
    return service.list("/scheduler-stats/get_pools", "pools", to_pool, {{"detail", "True"}});
}

std::vector<VolumeService> CinderClient::VolumeServices::list() const {
    return service.list("/os-services", "services", to_volume_service,
                        {{"binary", "cinder-volume"}});
}

CinderClient get_cinder_client(const Session& session) {
    return CinderClient(session);
}

}  // namespace kestro_client
