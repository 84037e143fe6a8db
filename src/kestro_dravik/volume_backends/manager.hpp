// The LVM back-ends of the block-storage service, and where its volumes lie and are attached.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_client/os_clients/cinder_client.hpp"
#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/volume_backend.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::volume_backends {

// Protocols of back-ends. On the first, every host that uses a volume opens the group itself.
inline constexpr std::string_view LVM = "lvm";
inline constexpr std::string_view ISCSI = "iscsi";

// The item of a volume's metadata that tells what is being done to its logical volume.
inline constexpr const char* LV_STATUS_KEY = "lv_status";

class VolumeBackendManager : public BaseDBManager<VolumeBackendManager, VolumeBackend> {};

// Whether back ends of that protocol are kept, whatever its case.
bool is_supported_protocol(std::string_view protocol);

// Whether its protocol, stored as the block-storage service reports it, is LVM in any case.
bool is_lvm(const VolumeBackend& backend);

// The host and the name of a back end of the block-storage service.
using BackendKey = std::pair<std::string, std::string>;

BackendKey key_of(const VolumeBackend& backend);

// Of a volume's or a pool's "host@backend#pool", or of a volume service's "host@backend".
BackendKey key_of(std::string_view name);

struct LogicalVolume {
    Json lv;  // Its entry in the back-end's `logical_volumes`.
    VolumeBackend backend;
};

// The name of the logical volume that holds a volume.
std::string lv_name_of(const kestro_client::Volume& volume);

// The logical volume that holds a volume, in the back end of its "host@backend#pool": another back
// end of the host may list a logical volume of that name too.
std::optional<LogicalVolume> find_lv(const kestro_client::Volume& volume);

// Whether the volume lies in that back end.
bool is_in(const kestro_client::Volume& volume, const VolumeBackend& backend);

// The host whose control agent works on the back end's volume group.
const std::string& agent_host_of(const VolumeBackend& backend);

// The host of each attachment that has one. For an attachment that names only its server, the
// compute service is asked, and its errors pass.
std::vector<std::string> parse_volume_attachments(const kestro_client::Volume& volume,
                                                  const kestro_client::NovaClient& nova);

}  // namespace kestro_dravik::volume_backends
