#include <map>

#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/node/manager.hpp"

namespace kestro_dravik::api {
namespace {

using node::NodeMetadataManager;

constexpr Logger logger{"kestro_dravik.api.dravik_api.v1.routes.node_metadata"};

enum class OtherKeys { keep, remove };

const std::string& id_in(const Request& request) {
    return request.argument("node_id");
}

Condition<NodeMetadata> belongs_to(const Node& node) {
    return col(&NodeMetadata::node_id) == node.id;
}

std::string update_failed(const Request& request) {
    return _("Failed to update metadata for host with id '{0}'.", id_in(request));
}

// A key that the node has keeps its record, and so its place in the listing.
void merge(const Node& node, const Json& pairs) {
    std::map<std::optional<std::string>, NodeMetadata> stored;
    for (const NodeMetadata& entry : NodeMetadataManager::get_many({.filters = belongs_to(node)})) {
        stored.emplace(entry.key, entry);
    }
    for (const auto& [key, value] : pairs.items()) {
        NodeMetadata& entry = stored[key];
        entry.node_id = node.id;
        entry.key = key;
        entry.value = value.get<std::string>();
        NodeMetadataManager::save(entry);
    }
}

// All of the pairs or none.
void store(const Request& request, const Node& node, const Json& pairs, OtherKeys others) {
    attempt(logger, {.logged = "Failed to update metadata", .failed = update_failed(request)}, [&] {
        sql::Transaction transaction(get_db_session());
        node::NodeManager::lock(node);
        if (others == OtherKeys::remove) {
            NodeMetadataManager::drop(belongs_to(node));
        }
        merge(node, pairs);
        transaction.commit();
    });
}

Json node_list_metadata(const Request& request) {
    const auto entries =
        NodeMetadataManager::get_many({.filters = belongs_to(get_node(id_in(request)))});
    return make_object({{"metadata", forms_of(entries)}});
}

void node_create_or_update_metadata(const Request& request) {
    store(request, get_node(id_in(request)), request.json().at("metadata"), OtherKeys::keep);
}

void node_replace_metadata(const Request& request) {
    store(request, get_node(id_in(request)), request.json().at("metadata"), OtherKeys::remove);
}

void node_create_or_update_metadata_key(const Request& request) {
    const Node node = get_node(id_in(request));
    const std::string& key = request.argument("key");
    const Json& value = member(request.json().at("metadata"), key);
    if (value.is_null()) {
        throw HTTPBadRequest(update_failed(request));
    }
    store(request, node, make_object({{key, value}}), OtherKeys::keep);
}

void node_delete_metadata_key(const Request& request) {
    const Node node = get_node(id_in(request));
    const Refusals refusals{
        .logged = "Failed to delete metadata",
        .failed = _("Failed to delete metadata for host with id '{0}'.", id_in(request))};
    attempt(logger, refusals, [&] {
        NodeMetadataManager::drop(
            {belongs_to(node), col(&NodeMetadata::key) == request.argument("key")});
    });
}

}  // namespace

void add_node_metadata_routes(Router& api) {
    const Json pairs = schemas::nodes::create_metadata();
    const std::string all = "/nodes/<node_id>/metadata";
    const std::string one = all + "/<key>";

    api.get(all).admin().to(node_list_metadata);
    api.post(all).body(pairs).admin().status(204).to(node_create_or_update_metadata);
    api.put(all).body(pairs).admin().status(204).to(node_replace_metadata);
    api.put(one).body(pairs).admin().status(204).to(node_create_or_update_metadata_key);
    api.remove(one).admin().status(204).to(node_delete_metadata_key);
}

}  // namespace kestro_dravik::api
