// Which port of which device feeds a node, and what has been done over it.
#include <algorithm>

#include "kestro_dravik/node/manager.hpp"

namespace kestro_dravik::node {
namespace {

std::optional<std::string> port_for(const LinkOptions& options, const PowerControl& control) {
    if (options.port && !options.port->empty()) {
        return options.port;
    }
    return control.port_number ? std::optional(std::to_string(*control.port_number)) : std::nullopt;
}

Filters<Dravik> default_links_of(Id node_id) {
    return {col(&Dravik::node_id) == node_id, col(&Dravik::is_default) == true};
}

}  // namespace

Dravik DraviksManager::create(Ref<Node> node, const PowerControl& power_control,
                              const LinkOptions& options) {
    return Base::create({
        .node_id = node.id,
        .power_control_id = power_control.id,
        .power_control_port = port_for(options, power_control),
        .is_default = options.is_default || !exists(col(&Dravik::node_id) == node.id),
        .is_initialized = options.is_initialized,
    });
}

Dravik DraviksManager::save(Dravik instance) {
    sql::Transaction transaction(get_db_session());
    NodeManager::lock(instance.node_id);
    Dravik saved = Base::save(std::move(instance));
    if (saved.is_default) {
        std::vector<Dravik> defaults = get_many({.filters = default_links_of(saved.node_id)});
        for (Dravik& link : defaults) {
            link.is_default = link.id == saved.id;
        }
        update_many(defaults);
    }
    transaction.commit();
    return saved;
}

std::optional<Dravik> DraviksManager::find_at(const PowerControl& power_control,
                                              std::int64_t coil) {
    return find_first({col(&Dravik::power_control_id) == power_control.id,
                       col(&Dravik::power_control_port) == std::to_string(coil)});
}

std::optional<Dravik> NodeManager::find_default_node_device(Ref<Node> node) {
    return DraviksManager::find_first(default_links_of(node.id));
}

std::map<Id, Dravik> NodeManager::get_default_node_devices() {
    std::map<Id, Dravik> links;
    for (Dravik& link : DraviksManager::get_many({.filters = col(&Dravik::is_default) == true})) {
        links.try_emplace(link.node_id, std::move(link));  // The first, as for one node.
    }
    return links;
}

Dravik NodeManager::get_default_node_device(Ref<Node> node) {
    if (auto link = find_default_node_device(get_instance(node))) {
        return *link;
    }
    throw NoResultFound(format("Node with id \"{0}\" does not have default dravik", node.id));
}

std::optional<PowerControlHistory> PowerControlHistoryManager::last_action(const Node& node) {
    return find_first(col(&model::node_id) == node.id);
}

std::vector<PowerControlHistory> PowerControlHistoryManager::list_actions(const Node& node) {
    return get_many({.filters = col(&model::node_id) == node.id});
}

PowerControlHistory PowerControlHistoryManager::get_action(const Node& node, Id action_id) {
    return get_one({col(&model::node_id) == node.id, has_id(action_id)});
}

PowerControlHistory PowerControlHistoryManager::deactivate_action(Ref<model> action) {
    return update_one(action, {set(&model::active, false)});
}

}  // namespace kestro_dravik::node
