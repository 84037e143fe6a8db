#include "kestro_dravik/db/models/sds.hpp"

#include "kestro_dravik/core/i18.hpp"
#include "toolkit/json.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_dravik {

using toolkit::make_object;

// clang-format off
const sql::Table<Storage>& Storage::table() {
    static const auto table = timestamped_table<Storage>("sds_storages", {
        {"storage_name", &Storage::storage_name},
        {"description", &Storage::description},
        {"storage_host", &Storage::storage_host},
        {"storage_host_port", &Storage::storage_host_port},
        {"bucket_name", &Storage::bucket_name},
        {"disk_size", &Storage::disk_size},
        {"cluster_name", &Storage::cluster_name},
        {"monitor_hosts", &Storage::monitor_hosts},
        {"public_network", &Storage::public_network},
        {"ceph_cluster_id", &Storage::ceph_cluster_id},
    });
    return table;
}

const sql::Table<Block>& Block::table() {
    static const auto table = timestamped_table<Block>("sds_blocks", {
        {"block_name", &Block::block_name},
        {"description", &Block::description},
        {"storage_id", &Block::storage_id},
        {"num_replicas", &Block::num_replicas},
        {"useful_space", &Block::useful_space},
        {"auth_key", &Block::auth_key},
        {"uuid", &Block::uuid},
    });
    return table;
}
// clang-format on

const Validators<Storage>& Storage::_validators() {
    static const Validators<Storage> validators{
        field(&Storage::storage_name, fits_limit(0, _name_length)),
        field(&Storage::storage_host, fits_limit(0, _host_length)),
        field(&Storage::storage_host_port, int_check({_port_min, _port_max})),
        field(&Storage::bucket_name, fits_limit(0, _bucket_length)),
        field(&Storage::disk_size, int_check()),
        field(&Storage::cluster_name, fits_limit(0, _cluster_name_length)),
        field(&Storage::ceph_cluster_id, fits_limit(0, _uuid_length)),
        field(&Storage::public_network, is_cidr),
    };
    return validators;
}

Json Storage::to_dict() const {
    return make_object({{"id", stored_id()},
                        {"storage_name", storage_name},
                        {"description", description},
                        {"storage_host", storage_host},
                        {"storage_host_port", storage_host_port},
                        {"bucket_name", bucket_name},
                        {"disk_size", disk_size},
                        {"cluster_name", cluster_name},
                        {"monitor_hosts", monitor_hosts.value()},
                        {"public_network", public_network},
                        {"ceph_cluster_id", ceph_cluster_id}});
}

const Validators<Block>& Block::_validators() {
    static const Validators<Block> validators{
        field(&Block::block_name, fits_limit(0, _name_length)),
        field(&Block::num_replicas, int_check({_replicas_min, _replicas_max})),
        field(&Block::uuid, is_uuid),
    };
    return validators;
}

std::string Block::get_uuid() {
    return toolkit::uuid::generate();
}

void Block::check_change_from(const Block& stored) const {
    if (useful_space < stored.useful_space) {
        throw ValueError(
            _("Useful space can't be decreased. Current space is: {0} GB.", stored.useful_space));
    }
}

Json Block::to_dict() const {
    return make_object({{"id", stored_id()},
                        {"block_name", block_name},
                        {"description", description},
                        {"storage_id", storage_id},
                        {"num_replicas", num_replicas},
                        {"useful_space", useful_space},
                        {"auth_key", auth_key.reveal()},
                        {"uuid", uuid}});
}

std::string to_string(const Storage& storage) {
    return format("Storage(id={0}, storage_name={1})", storage.stored_id(),
                  text::quote(storage.storage_name));
}

std::string to_string(const Block& block) {
    return format("Block(id={0}, block_name={1})", block.stored_id(),
                  text::quote(block.block_name));
}

}  // namespace kestro_dravik
