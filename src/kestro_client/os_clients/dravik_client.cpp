#include "kestro_client/os_clients/dravik_client.hpp"

#include "toolkit/json.hpp"

namespace kestro_client {
namespace {

using toolkit::make_object;

constexpr const char* storages = "/availability-storages";
constexpr const char* storage_key = "availability_storage";

Json as_record(const Json& record) {
    return record.get_ref<const Json::object_t&>();
}

Json without_nulls(const Json& object) {
    Json kept = Json::object();
    for (const auto& [name, value] : object.items()) {
        if (!value.is_null()) {
            kept[name] = value;
        }
    }
    return kept;
}

Json storage_body(const StorageFields& fields) {
    const Json storage = make_object({{"name", fields.name},
                                      {"compute_path", fields.compute_path},
                                      {"controller_path", fields.controller_path}});
    return make_object({{storage_key, without_nulls(storage)}});
}

toolkit::http::Headers order_headers(Seconds order_timeout) {
    return {{ORDER_TIMEOUT_HEADER, format("{:.3f}", order_timeout.count())}};
}

std::string storage_path(DravikClient::Id id) {
    return format("{}/{}", storages, id);
}

}  // namespace

Json DravikClient::info() const {
    return service_.get("/info", "info", as_record);
}

Json DravikClient::node_get(const std::string& node_id) const {
    return service_.get(path_of("/nodes", node_id), "node", as_record);
}

void DravikClient::node_power_on(const std::string& node_id) const {
    act("/nodes", node_id, "power-on", nullptr);
}

void DravikClient::node_power_off(const std::string& node_id) const {
    act("/nodes", node_id, "power-off", nullptr);
}

void DravikClient::host_shutdown(const std::string& host_name, const Json& allow_off_vm,
                                 const Json& allow_evacuate, Seconds order_timeout) const {
    act("/hosts", host_name, "shutdown",
        make_object({{"allow_off_vm", allow_off_vm}, {"allow_evacuate", allow_evacuate}}),
        order_headers(order_timeout));
}

void DravikClient::server_recover(const std::string& server_id, Seconds order_timeout) const {
    act("/servers", server_id, "recover", nullptr, order_headers(order_timeout));
}

void DravikClient::aggregate_execute_audit(const std::string& aggregate_id,
                                           const Json& auto_apply) const {
    act("/aggregates", aggregate_id, "audit", make_object({{"auto_apply", auto_apply}}));
}

std::vector<Json> DravikClient::availability_storages_list() const {
    return service_.list(storages, "availability_storages", as_record);
}

Json DravikClient::availability_storage_create(const StorageFields& fields) const {
    return service_.ask("POST", storages, storage_body(fields), storage_key, as_record);
}

Json DravikClient::availability_storage_update(Id availability_storage_id,
                                               const StorageFields& fields) const {
    return service_.ask("PUT", storage_path(availability_storage_id), storage_body(fields),
                        storage_key, as_record);
}

void DravikClient::availability_storage_delete(Id availability_storage_id) const {
    service_.remove(storage_path(availability_storage_id));
}

void DravikClient::availability_storage_assign_nodes(Id availability_storage_id,
                                                     const std::vector<Id>& node_ids) const {
    service_.send("POST", storage_path(availability_storage_id) + "/nodes", "nodes", node_ids);
}

void DravikClient::availability_storage_unassign_node(Id availability_storage_id,
                                                      Id node_id) const {
    service_.remove(format("{}/nodes/{}", storage_path(availability_storage_id), node_id));
}

void DravikClient::node_assign_availability_storages(
    Id node_id, const std::vector<Id>& availability_storage_ids) const {
    for (const Id id : availability_storage_ids) {
        service_.get(storage_path(id), storage_key, as_record);
    }
    for (const Id id : availability_storage_ids) {
        availability_storage_assign_nodes(id, {node_id});
    }
}

void DravikClient::node_unassign_availability_storage(Id node_id,
                                                      Id availability_storage_id) const {
    availability_storage_unassign_node(availability_storage_id, node_id);
}

Json DravikClient::volume_stats(const std::string& volume_id) const {
    return service_.get(path_of("/volumes", volume_id), "volume", as_record);
}

std::vector<Json> DravikClient::volume_backend_list(const std::string& host,
                                                    const std::string& volume_backend_name) const {
    return service_.list("/volume-backends", "volume_backends", as_record,
                         {{"host", host}, {"volume_backend_name", volume_backend_name}});
}

void DravikClient::volume_mirror(const std::string& volume_id, int mirror_count) const {
    act("/volumes", volume_id, "mirror", make_object({{"mirror_count", mirror_count}}));
}

void DravikClient::volume_pv_migrate(const std::string& volume_id, const std::string& source_pv,
                                     const std::optional<std::string>& dest_pv) const {
    act("/volumes", volume_id, "pv-migrate",
        without_nulls(make_object({{"source_pv", source_pv}, {"dest_pv", dest_pv}})));
}

void DravikClient::act(std::string_view collection, const std::string& id, std::string_view action,
                       const Json& body, const toolkit::http::Headers& headers) const {
    service_.send("POST", format("{}/actions/{}", path_of(collection, id), action), body, headers);
}

DravikClient get_dravik_client(const Settings& settings, const Credentials& credentials,
                               GlobalRequestId global_request_id) {
    return DravikClient(Session::log_in(settings, credentials, std::move(global_request_id)));
}

}  // namespace kestro_client
