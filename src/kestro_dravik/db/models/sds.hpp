// The storage clusters and their pools. Deleting a storage deletes its blocks.
#pragma once

#include <optional>
#include <string>

#include "kestro_dravik/core/validators_models.hpp"
#include "kestro_dravik/db/models/base.hpp"
#include "kestro_dravik/db/sqlalchemy/types.hpp"

namespace kestro_dravik {

struct Storage : BaseTimestampModel<Storage> {
    static constexpr std::size_t _name_length = 100;
    static constexpr std::size_t _host_length = 50;
    static constexpr std::size_t _uuid_length = 36;
    static constexpr std::size_t _bucket_length = 100;
    static constexpr std::int64_t _port_min = 0;
    static constexpr std::int64_t _port_max = 65535;
    static constexpr std::size_t _cluster_name_length = 100;

    std::string storage_name;
    std::optional<std::string> description;
    std::string storage_host;  // Of the cluster's management service.
    std::int64_t storage_host_port = 0;
    std::string bucket_name;
    std::int64_t disk_size = 0;  // Of one disk, in gigabytes.
    std::string cluster_name;
    JSON monitor_hosts;
    std::string public_network;
    std::string ceph_cluster_id;

    static const sql::Table<Storage>& table();
    static const Validators<Storage>& _validators();
    Json to_dict() const;
};

struct Block : BaseTimestampModel<Block> {
    static constexpr std::size_t _name_length = 100;
    static constexpr std::int64_t _replicas_min = 1;
    static constexpr std::int64_t _replicas_max = 3;

    std::string block_name;
    std::optional<std::string> description;
    Id storage_id = 0;
    std::int64_t num_replicas = 3;
    std::int64_t useful_space = 0;  // In gigabytes. It only grows.
    EncryptedString auth_key;
    std::string uuid;

    static const sql::Table<Block>& table();
    static const Validators<Block>& _validators();
    static std::string get_uuid();

    // Throws ValueError if this has less space than `stored`. A manager asks before each update.
    void check_change_from(const Block& stored) const;

    // With the key in the clear: hosts need it.
    Json to_dict() const;
};

std::string to_string(const Storage& storage);
std::string to_string(const Block& block);

}  // namespace kestro_dravik
