// The classes of nodes and their types. The defaults are made when they are first asked for, once,
// however many ask at the same time. What is refused is a ValueError, and a class name that is
// taken a sql::UniqueViolation; either way nothing is written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/node_class.hpp"

namespace kestro_dravik::node_class {

using TypeNames = std::vector<std::string>;

class NodeTypeManager : public BaseDBManager<NodeTypeManager, NodeType> {
public:
    static void validate_instance(const NodeType& instance);

    // The type of that class with the empty name.
    static NodeType get_default_node_type(Id node_class_id);

    // The type "QEMU". Of several, that of the default class, or else the oldest.
    static NodeType get_nova_hypervisor_default_type();
};

class NodeClassManager : public BaseDBManager<NodeClassManager, NodeClass> {
public:
    static void validate_instance(const NodeClass& instance);

    static NodeClass create(NodeClass instance, const TypeNames& node_types = {
                                                    std::string(NodeType::default_node_type_name)});

    // Without `node_types` the types stay as they are.
    static NodeClass update(Ref<NodeClass> node_class, const Changes<NodeClass>& changes,
                            const std::optional<TypeNames>& node_types = std::nullopt);

    // Refuses the default class.
    static void remove(Ref<NodeClass> instance);

    // Types that are named keep their ids, and the others are deleted. A name counts once.
    static NodeClass set_node_types(Ref<NodeClass> node_class, const TypeNames& node_types);

    static NodeClass get_default_node_class();
};

}  // namespace kestro_dravik::node_class
