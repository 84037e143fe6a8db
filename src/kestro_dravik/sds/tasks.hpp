// The background tasks that act on a storage cluster, for those who queue them. sds/actions.hpp
// says what each does.
#pragma once

#include <cstdint>
#include <string>

#include "kestro_dravik/workers/celery_app.hpp"

namespace kestro_dravik::sds {

struct PoolCreation {
    std::int64_t block_id;

    workers::Signature signature() { return {{{"block_id", &block_id}}}; }
};

struct PoolGrowth {
    std::int64_t block_id;
    std::int64_t disks_to_add;  // When it was queued. An earlier growth may since have added some.
    std::int64_t useful_space;

    workers::Signature signature() {
        return {{{"block_id", &block_id},
                 {"disks_to_add", &disks_to_add},
                 {"useful_space", &useful_space}}};
    }
};

struct HostConfiguration {
    std::string block_id;
    std::string host;
    std::string mode;

    workers::Signature signature() {
        return {{{"block_id", &block_id}, {"host", &host}, {"mode", &mode}}};
    }
};

inline constexpr workers::Task<PoolCreation> create_pool_for_block{
    "kestro_dravik.sds.tasks.create_pool_for_block"};
inline constexpr workers::Task<PoolGrowth> allocate_block_pool{
    "kestro_dravik.sds.tasks.allocate_block_pool"};
inline constexpr workers::Task<HostConfiguration> configure_host{
    "kestro_dravik.sds.tasks.configure_host"};

}  // namespace kestro_dravik::sds
