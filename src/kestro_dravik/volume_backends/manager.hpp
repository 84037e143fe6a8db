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

class VolumeBackendManager : public BaseDBManager<VolumeBackendManager, VolumeBackend> {};

struct LogicalVolume {
    Json lv;  // Its entry in the back-end's `logical_volumes`.
    VolumeBackend backend;
};

// The logical volume that holds a volume, in the oldest back-end of the host that lists it.
std::optional<LogicalVolume> find_lv(const std::string& volume_id, const std::string& host);

// The host of each attachment that has one. For an attachment that names only its server, the
// compute service is asked, and its errors pass.
std::vector<std::string> parse_volume_attachments(const kestro_client::Volume& volume,
                                                  const kestro_client::NovaClient& nova);

}  // namespace kestro_dravik::volume_backends
