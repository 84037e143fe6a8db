// The dictionary forms of the records of node.hpp.
#include "kestro_dravik/core/exceptions.hpp"
#include "kestro_dravik/db/models/image.hpp"
#include "kestro_dravik/db/models/node.hpp"
#include "kestro_dravik/db/models/node_class.hpp"
#include "kestro_dravik/db/models/relations.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik {
namespace {

using toolkit::make_object;

void add_unless_empty(Json& form, const char* key, Json part) {
    if (!part.empty()) {
        form[key] = std::move(part);
    }
}

// All that the forms of some nodes show, loaded at once.
class NodeForms {
public:
    explicit NodeForms(std::span<const Node> nodes)
        : ids_(ids_in(nodes, &Node::id)),
          images_(ids_in(nodes, &Node::image_id)),
          classes_(ids_in(nodes, &Node::node_class_id)),
          types_(ids_in(nodes, &Node::node_type_id)) {}

    Json of(const Node& node) const {
        Json form = own_part(node);
        if (const NodeClass* node_class = classes_.find(node.node_class_id)) {
            form["node_class"] = node_class->to_dict(/*include_types=*/false);
        }
        if (const NodeType* type = types_.find(node.node_type_id)) {
            form["node_type"] = type->to_dict();
        }
        add_unless_empty(form, "ip_addresses", addresses_of(node));
        add_unless_empty(form, "metadata", metadata_of(node));
        add_unless_empty(form, "draviks", links_of(node));
        add_unless_empty(form, "availability_storages", storages_of(node));
        return form;
    }

private:
    static constexpr std::size_t optional_parts = 6;

    Json own_part(const Node& node) const {
        return make_object({{"id", node.stored_id()},
                            {"image", image_of(node)},
                            {"hypervisor_id", node.hypervisor_id},
                            {"name", node.name},
                            {"controller_id", node.controller_id},
                            {"controller_type", node.controller_type},
                            {"description", node.description},
                            {"dtc_number", node.dtc_number},
                            {"unit_number", node.unit_number},
                            {"rack_number", node.rack_number},
                            {"row_number", node.row_number},
                            {"cpu_amount", node.cpu_amount},
                            {"ram_mb", node.ram_mb},
                            {"hdd_gb", node.hdd_gb},
                            {"mac_address", node.mac_address},
                            {"title", node.title},
                            {"is_reserved", node.is_reserved},
                            {"is_controller", node.is_controller},
                            {"inventory_code", node.inventory_code},
                            {"power_state", node.power_state},
                            {"owner", node.owner},
                            {"active", node.active},
                            {"condition", node.condition}},
                           optional_parts);
    }

    Json image_of(const Node& node) const {
        const NodeImage* image = images_.find(node.image_id);
        if (image == nullptr) {
            throw NoResultFound(format("{} has no image.", node));
        }
        return make_object({{"id", image->id}, {"name", image->image_name}});
    }

    Json addresses_of(const Node& node) const {
        Json list;
        for (const IpAddress* address : addresses_.of(node.id)) {
            list.push_back(address->ip_address);
        }
        return list;
    }

    Json metadata_of(const Node& node) const {
        Json map;
        for (const NodeMetadata* entry : metadata_.of(node.id)) {
            map[entry->key.value_or("null")] = entry->value;
        }
        return map;
    }

    Json links_of(const Node& node) const {
        Json list;
        for (const Dravik* link : links_.of(node.id)) {
            if (const PowerControl* control = controls_.find(link->power_control_id)) {
                list.push_back(link->to_dict(*control));
            }
        }
        return list;
    }

    Json storages_of(const Node& node) const {
        Json list;
        for (const NodeAvailabilityStorage* use : uses_.of(node.id)) {
            if (const AvailabilityStorage* storage = storages_.find(use->availability_storage_id)) {
                list.push_back(storage->to_dict(/*with_nodes=*/false));
            }
        }
        return list;
    }

    std::vector<Id> ids_;
    ById<NodeImage> images_;
    ById<NodeClass> classes_;
    ById<NodeType> types_;
    GroupedBy<IpAddress> addresses_{&IpAddress::node_id, ids_};
    GroupedBy<NodeMetadata> metadata_{&NodeMetadata::node_id, ids_};
    GroupedBy<Dravik> links_{&Dravik::node_id, ids_};
    ById<PowerControl> controls_{ids_in(links_.all(), &Dravik::power_control_id)};
    GroupedBy<NodeAvailabilityStorage> uses_{&NodeAvailabilityStorage::node_id, ids_};
    ById<AvailabilityStorage> storages_{
        ids_in(uses_.all(), &NodeAvailabilityStorage::availability_storage_id)};
};

}  // namespace

Json Node::to_dict() const {
    return NodeForms({this, 1}).of(*this);
}

Json to_dicts(std::span<const Node> nodes) {
    const NodeForms forms(nodes);
    Json list = Json::array();
    for (const Node& node : nodes) {
        list.push_back(forms.of(node));
    }
    return list;
}

std::string Dravik::control_title() const {
    const auto controls = load_where_in(&PowerControl::id, {power_control_id});
    return controls.empty() ? "" : controls.front().title.value_or("");
}

Json Dravik::to_dict(const PowerControl& power_control) const {
    return make_object({{"power_control_id", power_control_id},
                        {"control_type", power_control.control_type},
                        {"power_control_title", power_control.title},
                        {"protocol_type", power_control.protocol_type},
                        {"power_control_port", power_control_port},
                        {"is_default", is_default},
                        {"is_initialized", is_initialized}});
}

Json PowerControlHistory::to_dict() const {
    const Json start_time = created_at ? Json(clock::to_iso(*created_at)) : Json();
    return make_object({{"id", stored_id()},
                        {"node_id", node_id},
                        {"action", action},
                        {"start_time", start_time},
                        {"user_name", user_name}});
}

Json IpAddress::to_dict() const {
    return make_object({{"id", stored_id()}, {"ip_address", ip_address}});
}

Json NodeMetadata::to_dict() const {
    return make_object({{"key", key}, {"value", value}});
}

Json Device::to_dict() const {
    return make_object({{"id", stored_id()},
                        {"index", index},
                        {"type_code", type_code},
                        {"type", type},
                        {"model", model},
                        {"numanode", numanode},
                        {"memory", memory},
                        {"cpu", cpu},
                        {"extra", extra.value()}});
}

Json AvailabilityStorage::to_dict(bool with_nodes) const {
    if (with_nodes) {
        return std::move(to_dicts({this, 1}).front());
    }
    return make_object({{"id", stored_id()},
                        {"name", name},
                        {"compute_path", compute_path},
                        {"controller_path", controller_path}});
}

Json to_dicts(std::span<const AvailabilityStorage> storages) {
    const GroupedBy uses(&NodeAvailabilityStorage::availability_storage_id,
                         ids_in(storages, &AvailabilityStorage::id));
    const ById<Node> nodes(ids_in(uses.all(), &NodeAvailabilityStorage::node_id));
    Json forms = Json::array();
    for (const AvailabilityStorage& storage : storages) {
        Json& form = forms.emplace_back(storage.to_dict(/*with_nodes=*/false));
        Json& listed = form["nodes"] = Json::array();
        for (const NodeAvailabilityStorage* use : uses.of(storage.id)) {
            if (const Node* node = nodes.find(use->node_id)) {
                listed.push_back(make_object({{"id", node->id}, {"name", node->name}}));
            }
        }
    }
    return forms;
}

}  // namespace kestro_dravik
