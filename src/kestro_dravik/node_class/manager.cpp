#include "kestro_dravik/node_class/manager.hpp"

#include <algorithm>
#include <set>

#include "kestro_dravik/core/i18.hpp"

namespace kestro_dravik::node_class {
namespace {

void check_length(std::string_view name, std::size_t limit) {
    if (text::length(name) > limit) {
        throw ValueError(_("Name must be at most {0} characters long.", limit));
    }
}

Condition<NodeClass> is_default_class() {
    return col(&NodeClass::name) == std::string(NodeClass::default_node_class_name);
}

// No two types are forbidden to share a name.
std::optional<NodeType> oldest_type(std::string_view name, std::optional<Id> node_class_id) {
    Filters<NodeType> filters = col(&NodeType::name) == std::string(name);
    if (node_class_id) {
        filters.add(col(&NodeType::node_class_id) == *node_class_id);
    }
    return NodeTypeManager::find_first(filters);
}

NodeType get_or_create_type(std::string_view name, Id node_class_id) {
    if (auto type = oldest_type(name, node_class_id)) {
        return *type;
    }
    sql::Transaction transaction(get_db_session());
    NodeClassManager::lock(node_class_id);
    auto type = oldest_type(name, node_class_id);
    if (!type) {
        type = NodeTypeManager::create({.name = std::string(name), .node_class_id = node_class_id});
    }
    transaction.commit();
    return *type;
}

}  // namespace

void NodeTypeManager::validate_instance(const NodeType& instance) {
    check_length(instance.name.value_or(""), NodeType::name_length);
}

NodeType NodeTypeManager::get_default_node_type(Id node_class_id) {
    return get_or_create_type(NodeType::default_node_type_name, node_class_id);
}

NodeType NodeTypeManager::get_nova_hypervisor_default_type() {
    constexpr std::string_view name = NodeTypeNamesEnum::qemu;
    const auto oldest = oldest_type(name, std::nullopt);
    if (!oldest) {
        return get_or_create_type(name, NodeClassManager::get_default_node_class().id);
    }
    const auto default_class = NodeClassManager::find_one(is_default_class());
    return default_class ? oldest_type(name, default_class->id).value_or(*oldest) : *oldest;
}

void NodeClassManager::validate_instance(const NodeClass& instance) {
    check_length(instance.name, NodeClass::name_length);
}

NodeClass NodeClassManager::create(NodeClass instance, const TypeNames& node_types) {
    sql::Transaction transaction(get_db_session());
    NodeClass created = set_node_types(Base::create(std::move(instance)), node_types);
    transaction.commit();
    return created;
}

NodeClass NodeClassManager::update(Ref<NodeClass> node_class, const Changes<NodeClass>& changes,
                                   const std::optional<TypeNames>& node_types) {
    sql::Transaction transaction(get_db_session());
    NodeClass updated = update_one(node_class, changes);
    if (node_types) {
        set_node_types(updated, *node_types);
    }
    transaction.commit();
    return updated;
}

void NodeClassManager::remove(Ref<NodeClass> instance) {
    if (get_instance(instance).name == NodeClass::default_node_class_name) {
        throw ValueError(_("Can't delete default host class."));
    }
    Base::remove(instance);
}

NodeClass NodeClassManager::set_node_types(Ref<NodeClass> node_class, const TypeNames& node_types) {
    sql::Transaction transaction(get_db_session());
    NodeClass owner = lock(node_class);
    std::set<std::string> present;
    for (const NodeType& type :
         NodeTypeManager::get_many({.filters = col(&NodeType::node_class_id) == owner.id})) {
        if (std::count(node_types.begin(), node_types.end(), type.name) == 0) {
            NodeTypeManager::remove(type);
        } else {
            present.insert(*type.name);
        }
    }
    for (const std::string& name : node_types) {
        if (present.insert(name).second) {
            NodeTypeManager::create({.name = name, .node_class_id = owner.id});
        }
    }
    transaction.commit();
    return owner;
}

NodeClass NodeClassManager::get_default_node_class() {
    return get_or_create(is_default_class(),
                         {.name = std::string(NodeClass::default_node_class_name)});
}

}  // namespace kestro_dravik::node_class
