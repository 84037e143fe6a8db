// The commands of the two scripts through which a storage cluster is driven. Each waits for its
// script however long it takes, keeps the keys that its command gives or knows out of the log of
// what the script prints, and throws StorageScriptError if the script cannot be started or fails.
#pragma once

#include <cstdint>
#include <string>

#include "kestro_dravik/common.hpp"
#include "kestro_dravik/sds/exceptions.hpp"

namespace kestro_dravik::sds {

// A cluster's management service, and the bucket under which our pools are made.
struct Bucket {
    std::string storage_host;
    std::int64_t storage_port;
    std::string bucket_name;
};

// What a node must be told to use a block's pool.
struct NodeConfiguration {
    std::string mode;
    std::string cluster_name;
    Secret auth_key;
    std::string uuid;
    std::int64_t block_id;
    std::string monitor_hosts;
    std::string public_network;
    std::string ceph_cluster_id;
    std::string host;
};

class StorageScriptManager {
public:
    // Gives the key of the new pool.
    static Secret create_pool(const Bucket& bucket, std::int64_t replica_size,
                              std::int64_t disk_num, const std::string& block_name);

    // `key` is the pool's, which the script may print.
    static void add_to_pool(const Bucket& bucket, std::int64_t disk_num,
                            const std::string& block_name, const Secret& key);

    // Throws StorageConnectionError if the cluster does not answer.
    static void check_storage_connection(const std::string& storage_host,
                                         std::int64_t storage_port);

    // An array of three, one element for each replica. Throws StorageError for any other output.
    static Json get_osd(const Bucket& bucket);

    static void configure_node(const NodeConfiguration& node);
};

}  // namespace kestro_dravik::sds
