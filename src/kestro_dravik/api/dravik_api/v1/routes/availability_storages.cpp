#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/core/json_changes.hpp"
#include "kestro_dravik/node/manager.hpp"

namespace kestro_dravik::api {
namespace {

using node::AvailabilityStorageManager;
using Assignment = NodeAvailabilityStorage;
using Assignments = node::NodeAvailabilityStorageManager;

constexpr Logger logger{"kestro_dravik.api.dravik_api.v1.routes.availability_storages"};

enum class OtherNodes { keep, remove };

AvailabilityStorage get_storage(const Request& request) {
    const Id id = request.integer("storage_id");
    return or_not_found(find_by_id<AvailabilityStorageManager>(id),
                        _("Couldn't find availability storage with id '{0}'.", id));
}

std::string duplicate_name(const Json& fields) {
    return _("Availability storage with name=\"{0}\" already exists.", member(fields, "name"));
}

Filters<AvailabilityStorage> get_availability_storage_filters(const Request& request) {
    return make_model_filters<AvailabilityStorage>(request, {"id", "name"});
}

Filters<Assignment> assignment_of(const AvailabilityStorage& storage, const Node& node) {
    return {col(&Assignment::availability_storage_id) == storage.id,
            col(&Assignment::node_id) == node.id};
}

Json availability_storages_list(const Request& request) {
    const auto query = paged(request, get_availability_storage_filters(request));
    return make_object(
        {{"availability_storages", to_dicts(AvailabilityStorageManager::get_many(query))}});
}

Json availability_storages_count(const Request& request) {
    return make_object(
        {{"count", AvailabilityStorageManager::count(get_availability_storage_filters(request))}});
}

Json availability_storage_show(const Request& request) {
    return make_object({{"availability_storage", get_storage(request).to_dict()}});
}

Json availability_storage_create(const Request& request) {
    const Json& fields = request.json().at("availability_storage");
    const auto invalid = [](auto& error) {
        return _("Couldn't create availability storage: {0}.", error);
    };
    const Refusals refusals{.conflict = duplicate_name(fields),
                            .invalid = invalid,
                            .logged = "Could't create availability storage",
                            .failed = _("Couldn't create availability storage.")};
    const AvailabilityStorage created = attempt(logger, refusals, [&] {
        return AvailabilityStorageManager::create(record_from_json<AvailabilityStorage>(fields));
    });
    return make_object({{"availability_storage", created.to_dict()}});
}

Json availability_storage_update(const Request& request) {
    const Json& fields = request.json().at("availability_storage");
    const AvailabilityStorage storage = get_storage(request);
    const auto invalid = [](auto& error) {
        return _("Couldn't update availability storage: {0}.", error);
    };
    const Refusals refusals{.conflict = duplicate_name(fields),
                            .invalid = invalid,
                            .logged = "Could't update availability storage",
                            .failed = _("Couldn't update availability storage.")};
    const AvailabilityStorage updated = attempt(logger, refusals, [&] {
        return AvailabilityStorageManager::update_one(
            storage, {change_from_json<AvailabilityStorage>(fields)});
    });
    return make_object({{"availability_storage", updated.to_dict()}});
}

void availability_storage_delete(const Request& request) {
    const AvailabilityStorage storage = get_storage(request);
    const auto invalid = [&](auto& error) {
        return _("Couldn't delete availability storage '{0}': {1}.", storage.name, error);
    };
    const Refusals refusals{
        .invalid = invalid,
        .logged = "Couldn't delete availability storage",
        .failed = _("Couldn't delete availability storage '{0}'.", storage.name)};
    attempt(logger, refusals, [&] { AvailabilityStorageManager::remove(storage); });
}

// All of the listed nodes, or nothing changes.
void assign(const Request& request, OtherNodes others) {
    const AvailabilityStorage storage = get_storage(request);
    sql::Transaction transaction(get_db_session());
    AvailabilityStorageManager::lock(storage);
    if (others == OtherNodes::remove) {
        Assignments::drop(col(&Assignment::availability_storage_id) == storage.id);
    }
    for (const Json& id : request.json().at("nodes")) {
        const Node node = get_node(id.dump());
        if (!Assignments::exists(assignment_of(storage, node))) {
            Assignments::create({.node_id = node.id, .availability_storage_id = storage.id});
        }
    }
    transaction.commit();
}

void availability_storage_assign_nodes(const Request& request) {
    assign(request, OtherNodes::keep);
}

void availability_storage_replace_nodes(const Request& request) {
    assign(request, OtherNodes::remove);
}

void availability_storage_unassign_node(const Request& request) {
    const AvailabilityStorage storage = get_storage(request);
    Assignments::drop(assignment_of(storage, get_node(request.argument("node_id"))));
}

}  // namespace

void add_availability_storage_routes(Router& api) {
    using namespace schemas::availability_storages;
    const std::string all = "/availability-storages/";
    const std::string one = all + "<int:storage_id>";
    const std::string nodes = one + "/nodes/";

    api.get(all).to(availability_storages_list);
    api.get(all + "count").to(availability_storages_count);
    api.get(one).to(availability_storage_show);
    api.post(all)
        .admin()
        .body(create_availability_storage())
        .status(201)
        .to(availability_storage_create);
    api.put(one).admin().body(update_availability_storage()).to(availability_storage_update);
    api.remove(one).admin().status(204).to(availability_storage_delete);

    api.post(nodes).body(assign_nodes()).admin().status(204).to(availability_storage_assign_nodes);
    api.put(nodes).body(replace_nodes()).admin().status(204).to(availability_storage_replace_nodes);
    api.remove(nodes + "<int:node_id>").admin().status(204).to(availability_storage_unassign_node);
}

}  // namespace kestro_dravik::api
