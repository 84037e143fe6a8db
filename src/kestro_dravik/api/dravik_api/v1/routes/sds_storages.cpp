#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/core/json_changes.hpp"
#include "kestro_dravik/sds/manager.hpp"

namespace kestro_dravik::api {
namespace {

using sds::StorageManager;

constexpr Logger logger{"kestro_dravik.api.dravik_api.v1.routes.sds_storages"};

Filters<Storage> get_filters(const Request& request) {
    return make_model_filters<Storage>(
        request, {"id", "storage_name", "description", "storage_host", "storage_host_port",
                  "bucket_name", "disk_size", "cluster_name", "public_network", "ceph_cluster_id"});
}

Storage get_sds_storage(const Request& request) {
    const std::string& id = request.argument("storage_id");
    return or_not_found(find_by_id<StorageManager>(id),
                        _("Couldn't find storage with id '{0}'.", id));
}

Json answer(const Storage& storage) {
    return make_object({{"storage", storage.to_dict()}});
}

// Why it failed is in the log, and is not told to the caller.
template <class Action>
auto on_cluster(Action action) {
    try {
        return action();
    } catch (const sds::StorageError&) {
        throw HTTPBadRequest(_("Unable to perform action on the storage."));
    }
}

void check_connection(const Storage& storage) {
    on_cluster([&] {
        sds::StorageScriptManager::check_storage_connection(storage.storage_host,
                                                            storage.storage_host_port);
    });
}

Json storages_list(const Request& request) {
    const auto storages = StorageManager::get_many(paged(request, get_filters(request)));
    return make_object({{"storages", forms_of(storages)}});
}

Json storages_count(const Request& request) {
    return make_object({{"count", StorageManager::count(get_filters(request))}});
}

Json storage_show(const Request& request) {
    const std::string& id = request.argument("storage_id");
    return answer(or_not_found(find_by_id<StorageManager>(id),
                               _("Unable to find storage with id \"{0}\".", id)));
}

Json storage_create(const Request& request) {
    const Refusals refusals{
        .invalid = [](const auto& error) { return _("Failed to create storage: {0}.", error); },
        .logged = "Failed to create storage",
        .failed = _("Failed to create storage.")};
    return answer(attempt(logger, refusals, [&] {
        const auto storage = record_from_json<Storage>(request.json().at("storage"));
        check_connection(storage);
        return StorageManager::create(storage);
    }));
}

Json storage_update(const Request& request) {
    Storage storage = get_sds_storage(request);
    const auto change = change_from_json<Storage>(request.json().at("storage"));
    const Refusals refusals{
        .invalid = [](const auto& error) { return _("Failed to update storage: {0}.", error); },
        .logged = "Failed to update storage",
        .failed = _("Failed to update storage.")};
    return answer(attempt(logger, refusals, [&] {
        change(storage);
        check_connection(storage);
        return StorageManager::update_one(storage.id, {change});
    }));
}

void storage_delete(const Request& request) {
    const Storage storage = get_sds_storage(request);
    const Refusals refusals{.logged = "Failed to delete storage",
                            .failed = _("Failed to delete storage.")};
    if (!attempt(logger, refusals, [&] { return StorageManager::remove_if_empty(storage); })) {
        throw HTTPBadRequest(
            _("Deleting storage is not permitted. There are blocks in this storage."));
    }
}

Json storage_osd(const Request& request) {
    const Storage storage = get_sds_storage(request);
    const Json osd = on_cluster([&] { return StorageManager::get_osd(storage); });
    return make_object(
        {{"osd", make_object({{"replica1", osd[0]}, {"replica2", osd[1]}, {"replica3", osd[2]}})}});
}

}  // namespace

// clang-format off
void add_sds_storage_routes(Router& api) {
    namespace schema = schemas::sds_storages;
    const Feature ceph{"ENABLE_CEPH_INTEGRATION", CONF().ENABLE_CEPH_INTEGRATION};

    api.get("/sds-storages/").feature(ceph).admin().to(storages_list);
    api.get("/sds-storages/count").feature(ceph).admin().to(storages_count);
    api.get("/sds-storages/<storage_id>").feature(ceph).admin().to(storage_show);
    api.post("/sds-storages/").feature(ceph).body(schema::create()).admin().status(201)
        .to(storage_create);
    api.put("/sds-storages/<storage_id>").feature(ceph).body(schema::update()).admin()
        .to(storage_update);
    api.remove("/sds-storages/<storage_id>").feature(ceph).admin().status(204).to(storage_delete);
    api.get("/sds-storages/<storage_id>/osd").feature(ceph).admin().to(storage_osd);
}
// clang-format on

}  // namespace kestro_dravik::api
