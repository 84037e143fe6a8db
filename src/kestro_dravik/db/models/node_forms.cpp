// The dictionary forms of the records of node.hpp.
#include "kestro_dravik/core/exceptions.hpp"
#include "kestro_dravik/db/models/image.hpp"
#include "kestro_dravik/db/models/node.hpp"
#include "kestro_dravik/db/models/node_class.hpp"
#include "kestro_dravik/db/models/relations.hpp"
#include "toolkit/json.hpp"
#include "toolkit/json_writer.hpp"

namespace kestro_dravik {
namespace {

using toolkit::JsonWriter;
using toolkit::make_object;

// Under `key`, unless there is none.
template <class Elements, class Write>
void write_unless_empty(JsonWriter& out, std::string_view key, const Elements& elements,
                        Write write) {
    if (std::ranges::empty(elements)) {
        return;
    }
    out.key(key).begin_array();
    for (const auto& element : elements) {
        write(element);
    }
    out.end_array();
}

// All that the forms of some nodes show, loaded at once.
class NodeForms {
public:
    explicit NodeForms(std::span<const Node> nodes)
        : ids_(ids_in(nodes, &Node::id)),
          images_(ids_in(nodes, &Node::image_id)),
          classes_(ids_in(nodes, &Node::node_class_id)),
          types_(ids_in(nodes, &Node::node_type_id)) {}

    void write(JsonWriter& out, const Node& node) const {
        out.begin_object();
        write_own_part(out, node);
        if (const NodeClass* node_class = classes_.find(node.node_class_id)) {
            node_class->write_form(out.key("node_class"));
        }
        if (const NodeType* type = types_.find(node.node_type_id)) {
            type->write_form(out.key("node_type"));
        }
        write_unless_empty(out, "ip_addresses", addresses_.of(node.id),
                           [&](const IpAddress& address) { out.value(address.ip_address); });
        write_metadata(out, node);
        write_links(out, node);
        write_storages(out, node);
        out.end_object();
    }

private:
    void write_own_part(JsonWriter& out, const Node& node) const {
        out.key("id").value(node.stored_id());
        write_image(out.key("image"), node);
        out.key("hypervisor_id").value(node.hypervisor_id);
        out.key("name").value(node.name);
        out.key("controller_id").value(node.controller_id);
        out.key("controller_type").value(node.controller_type);
        out.key("description").value(node.description);
        out.key("dtc_number").value(node.dtc_number);
        out.key("unit_number").value(node.unit_number);
        out.key("rack_number").value(node.rack_number);
        out.key("row_number").value(node.row_number);
        out.key("cpu_amount").value(node.cpu_amount);
        out.key("ram_mb").value(node.ram_mb);
        out.key("hdd_gb").value(node.hdd_gb);
        out.key("mac_address").value(node.mac_address);
        out.key("title").value(node.title);
        out.key("is_reserved").value(node.is_reserved);
        out.key("is_controller").value(node.is_controller);
        out.key("inventory_code").value(node.inventory_code);
        out.key("power_state").value(node.power_state);
        out.key("owner").value(node.owner);
        out.key("active").value(node.active);
        out.key("condition").value(node.condition);
    }

    void write_image(JsonWriter& out, const Node& node) const {
        const NodeImage* image = images_.find(node.image_id);
        if (image == nullptr) {
            throw NoResultFound(format("{} has no image.", node));
        }
        out.begin_object();
        out.key("id").value(image->id);
        out.key("name").value(image->image_name);
        out.end_object();
    }

    // A null key shows as "null", and of two entries with one key the later wins.
    void write_metadata(JsonWriter& out, const Node& node) const {
        std::vector<std::pair<std::string_view, const std::optional<std::string>*>> entries;
        for (const NodeMetadata& entry : metadata_.of(node.id)) {
            const std::string_view key = entry.key ? std::string_view(*entry.key) : "null";
            const auto same =
                std::ranges::find(entries, key, &decltype(entries)::value_type::first);
            if (same == entries.end()) {
                entries.emplace_back(key, &entry.value);
            } else {
                same->second = &entry.value;
            }
        }
        if (entries.empty()) {
            return;
        }
        out.key("metadata").begin_object();
        for (const auto& [key, value] : entries) {
            out.key(key).value(*value);
        }
        out.end_object();
    }

    void write_links(JsonWriter& out, const Node& node) const {
        std::vector<std::pair<const Dravik*, const PowerControl*>> shown;
        for (const Dravik& link : links_.of(node.id)) {
            if (const PowerControl* control = controls_.find(link.power_control_id)) {
                shown.emplace_back(&link, control);
            }
        }
        write_unless_empty(out, "draviks", shown, [&](const auto& link_and_control) {
            link_and_control.first->write_form(out, *link_and_control.second);
        });
    }

    void write_storages(JsonWriter& out, const Node& node) const {
        std::vector<const AvailabilityStorage*> shown;
        for (const NodeAvailabilityStorage& use : uses_.of(node.id)) {
            if (const AvailabilityStorage* storage = storages_.find(use.availability_storage_id)) {
                shown.push_back(storage);
            }
        }
        write_unless_empty(out, "availability_storages", shown,
                           [&](const AvailabilityStorage* storage) { storage->write_form(out); });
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
    return toolkit::build_json([this](JsonWriter& out) { NodeForms({this, 1}).write(out, *this); });
}

void write_forms(JsonWriter& out, std::span<const Node> nodes) {
    const NodeForms forms(nodes);
    out.begin_array();
    for (const Node& node : nodes) {
        forms.write(out, node);
    }
    out.end_array();
}

std::string Dravik::control_title() const {
    const auto controls = load_where_in(&PowerControl::id, {power_control_id});
    return controls.empty() ? "" : controls.front().title.value_or("");
}

void Dravik::write_form(JsonWriter& out, const PowerControl& power_control) const {
    out.begin_object();
    out.key("power_control_id").value(power_control_id);
    out.key("control_type").value(power_control.control_type);
    out.key("power_control_title").value(power_control.title);
    out.key("protocol_type").value(power_control.protocol_type);
    out.key("power_control_port").value(power_control_port);
    out.key("is_default").value(is_default);
    out.key("is_initialized").value(is_initialized);
    out.end_object();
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
    return toolkit::build_json([this](JsonWriter& out) { write_form(out); });
}

void AvailabilityStorage::write_form(JsonWriter& out) const {
    out.begin_object();
    out.key("id").value(stored_id());
    out.key("name").value(name);
    out.key("compute_path").value(compute_path);
    out.key("controller_path").value(controller_path);
    out.end_object();
}

Json to_dicts(std::span<const AvailabilityStorage> storages) {
    const GroupedBy uses(&NodeAvailabilityStorage::availability_storage_id,
                         ids_in(storages, &AvailabilityStorage::id));
    const ById<Node> nodes(ids_in(uses.all(), &NodeAvailabilityStorage::node_id));
    Json forms = Json::array();
    for (const AvailabilityStorage& storage : storages) {
        Json& form = forms.emplace_back(storage.to_dict(/*with_nodes=*/false));
        Json& listed = form["nodes"] = Json::array();
        for (const NodeAvailabilityStorage& use : uses.of(storage.id)) {
            if (const Node* node = nodes.find(use.node_id)) {
                listed.push_back(make_object({{"id", node->id}, {"name", node->name}}));
            }
        }
    }
    return forms;
}

}  // namespace kestro_dravik
