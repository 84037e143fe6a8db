// The client of Dravik's own REST API. It throws DravikClientErr, whose text is the API's message;
// KeystoneClientErr when it cannot get a token; and ValueError for an id that is no path segment.
// Records are given as the API shows them, and flags are passed on for the API to judge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestro_client/os_clients/service.hpp"

namespace kestro_client {

// The header in which a request that queues an order gives, in seconds, how long the order may wait
// for the worker to begin it. Past that, the worker drops it unrun.
inline constexpr const char* ORDER_TIMEOUT_HEADER = "X-Order-Timeout";

// What is not set is not sent.
struct StorageFields {
    std::optional<std::string> name;
    std::optional<std::string> compute_path;
    std::optional<std::string> controller_path;
};

class DravikClient {
public:
    using Id = std::int64_t;

    explicit DravikClient(const Session& session) : service_(session, DRAVIK) {}

    // For clients of the other services that act as the same user.
    const Session& session() const { return service_.session(); }

    Json info() const;

    Json node_get(const std::string& node_id) const;
    void node_power_on(const std::string& node_id) const;
    void node_power_off(const std::string& node_id) const;

    // Each returns once the API has queued the order, which the worker drops unless it begins it
    // within `order_timeout`.
    void host_shutdown(const std::string& host_name, const Json& allow_off_vm,
                       const Json& allow_evacuate, Seconds order_timeout) const;
    void server_recover(const std::string& server_id, Seconds order_timeout) const;
    void aggregate_execute_audit(const std::string& aggregate_id, const Json& auto_apply) const;

    std::vector<Json> availability_storages_list() const;
    Json availability_storage_create(const StorageFields& fields) const;
    Json availability_storage_update(Id availability_storage_id, const StorageFields& fields) const;
    void availability_storage_delete(Id availability_storage_id) const;
    void availability_storage_assign_nodes(Id availability_storage_id,
                                           const std::vector<Id>& node_ids) const;
    void availability_storage_unassign_node(Id availability_storage_id, Id node_id) const;

    // Assigns none of them if one is unknown.
    void node_assign_availability_storages(Id node_id,
                                           const std::vector<Id>& availability_storage_ids) const;
    void node_unassign_availability_storage(Id node_id, Id availability_storage_id) const;

    Json volume_stats(const std::string& volume_id) const;
    std::vector<Json> volume_backend_list(const std::string& host,
                                          const std::string& volume_backend_name) const;
    void volume_mirror(const std::string& volume_id, int mirror_count) const;
    void volume_pv_migrate(const std::string& volume_id, const std::string& source_pv,
                           const std::optional<std::string>& dest_pv) const;

private:
    void act(std::string_view collection, const std::string& id, std::string_view action,
             const Json& body, const toolkit::http::Headers& headers = {}) const;

    Service service_;
};

// Logs in at once: refused credentials are Unauthorized<KeystoneClientErr>. Of `settings` it takes
// only the way to the cloud, never the service user or its project.
DravikClient get_dravik_client(const Settings& settings, const Credentials& credentials,
                               GlobalRequestId global_request_id = {});

}  // namespace kestro_client
