#include "kestro_dravik/db/models/volume_backend.hpp"

#include "toolkit/json.hpp"

namespace kestro_dravik {

using toolkit::make_object;

// clang-format off
const sql::Table<VolumeBackend>& VolumeBackend::table() {
    static const auto table = timestamped_table<VolumeBackend>("volume_backends", {
        {"volume_backend_name", &VolumeBackend::volume_backend_name},
        {"host", &VolumeBackend::host},
        {"vg_name", &VolumeBackend::vg_name},
        {"protocol", &VolumeBackend::protocol},
        {"total_size", &VolumeBackend::total_size},
        {"free_size", &VolumeBackend::free_size},
        {"logical_volumes", &VolumeBackend::logical_volumes},
        {"physical_volumes", &VolumeBackend::physical_volumes},
        {"thin_enabled", &VolumeBackend::thin_enabled},
        {"rpc_host", &VolumeBackend::rpc_host},
    });
    return table;
}
// clang-format on

Json VolumeBackend::to_dict() const {
    return make_object({{"volume_backend_name", volume_backend_name},
                        {"host", host},
                        {"vg_name", vg_name},
                        {"protocol", protocol},
                        {"total_size", total_size},
                        {"free_size", free_size},
                        {"logical_volumes", logical_volumes.value()},
                        {"physical_volumes", physical_volumes.value()}});
}

}  // namespace kestro_dravik
