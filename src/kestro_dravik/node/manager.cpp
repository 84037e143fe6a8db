#include "kestro_dravik/node/manager.hpp"

#include "kestro_client/notifier.hpp"
#include "kestro_dravik/db/models/relations.hpp"
#include "kestro_dravik/image/manager.hpp"
#include "kestro_dravik/node_class/manager.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::node {
namespace {

using node_class::NodeClassManager;
using node_class::NodeTypeManager;

void fill_in_defaults(Node& node) {
    if (node.image_id == 0) {
        node.image_id = image::ImageManager::get_default_image().id;
    }
    const Id class_id = node.node_class_id.value_or(0) != 0
                            ? NodeClassManager::get_instance(*node.node_class_id).id
                            : NodeClassManager::get_default_node_class().id;
    node.node_class_id = class_id;
    node.node_type_id = node.node_type_id.value_or(0) != 0
                            ? NodeTypeManager::get_instance(*node.node_type_id).id
                            : NodeTypeManager::get_default_node_type(class_id).id;
}

}  // namespace

Node NodeManager::create(Node instance, const std::optional<Addresses>& ip_addresses) {
    fill_in_defaults(instance);
    const Node created = Base::create(std::move(instance));
    return ip_addresses ? set_ip_addresses(created, *ip_addresses) : created;
}

Node NodeManager::update_one(Ref<Node> instance, const Changes<Node>& changes,
                             const std::optional<Addresses>& ip_addresses) {
    const Node updated = Base::update_one(instance, changes);
    return ip_addresses ? set_ip_addresses(updated, *ip_addresses) : updated;
}

Node NodeManager::set_ip_addresses(const Node& node, const Addresses& ip_addresses) {
    sql::Transaction transaction(get_db_session());
    Node owner = lock(node);
    const auto of_node = col(&IpAddress::node_id) == node.id;
    IPAddressesManager::drop({of_node, !col(&IpAddress::ip_address).in(ip_addresses)});
    for (const std::string& address : ip_addresses) {
        if (!IPAddressesManager::exists({of_node, col(&IpAddress::ip_address) == address})) {
            IPAddressesManager::create({.node_id = node.id, .ip_address = address});
        }
    }
    transaction.commit();
    return owner;
}

void NodeManager::remove(Ref<Node> instance) {
    sql::Transaction transaction(get_db_session());
    const Node node = lock(instance);
    NodeAvailabilityStorageManager::drop(col(&NodeAvailabilityStorage::node_id) == node.id);
    const Json payload = toolkit::make_object({{"object", node.to_dict()}});
    Base::remove(node);
    transaction.commit();
    kestro_client::notify_info(CONF(), payload, "kestro_dravik.node.deleted");
}

void NodeMetadataManager::set_or_delete(Id node_id, const std::string& key,
                                        const std::optional<std::string>& value) {
    const Filters<model> that_key{col(&model::node_id) == node_id, col(&model::key) == key};
    if (!value) {
        drop(that_key);
    } else if (const auto row = find_one(that_key)) {
        update_one(*row, {set(&model::value, value)});
    } else {
        create({.node_id = node_id, .key = key, .value = value});
    }
}

std::vector<AvailabilityStorage> AvailabilityStorageManager::of_node(const Node& node) {
    const auto links = load_where_in(&NodeAvailabilityStorage::node_id, {node.id});
    return load_where_in(&model::id,
                         ids_in(links, &NodeAvailabilityStorage::availability_storage_id));
}

}  // namespace kestro_dravik::node
