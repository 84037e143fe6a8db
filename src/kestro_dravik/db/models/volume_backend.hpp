#pragma once

#include <optional>
#include <string>

#include "kestro_dravik/db/models/base.hpp"
#include "kestro_dravik/db/sqlalchemy/types.hpp"

namespace kestro_dravik {

// One LVM back-end of the block-storage service on one host.
struct VolumeBackend : BaseTimestampModel<VolumeBackend> {
    std::string volume_backend_name;
    std::string host;
    std::string vg_name;
    std::string protocol;
    std::string total_size;  // In gigabytes, as the service reports it; so is the next.
    std::string free_size;
    JSON logical_volumes;
    JSON physical_volumes;
    Flag thin_enabled = false;
    // Whose control agent serves the volume group; it may be another than `host`. None until the
    // storage syncer has confirmed the back end.
    std::optional<std::string> rpc_host;

    static const sql::Table<VolumeBackend>& table();
    Json to_dict() const;
};

}  // namespace kestro_dravik
