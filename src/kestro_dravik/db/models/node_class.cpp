#include "kestro_dravik/db/models/node_class.hpp"

#include "kestro_dravik/db/models/relations.hpp"
#include "toolkit/json.hpp"
#include "toolkit/json_writer.hpp"

namespace kestro_dravik {

// clang-format off
const sql::Table<NodeClass>& NodeClass::table() {
    static const auto table = timestamped_table<NodeClass>("node_classes", {
        {"name", &NodeClass::name},
    });
    return table;
}

const sql::Table<NodeType>& NodeType::table() {
    static const auto table = timestamped_table<NodeType>("node_types", {
        {"name", &NodeType::name},
        {"node_class_id", &NodeType::node_class_id},
    });
    return table;
}
// clang-format on

bool NodeClass::is_default() const {
    return text::to_lower(name) == default_node_class_name;
}

Json NodeClass::to_dict(bool include_types) const {
    if (include_types) {
        return std::move(to_dicts({this, 1}).front());
    }
    return toolkit::build_json([this](toolkit::JsonWriter& out) { write_form(out); });
}

void NodeClass::write_form(toolkit::JsonWriter& out) const {
    out.begin_object();
    out.key("id").value(stored_id());
    out.key("name").value(name);
    out.key("is_default").value(is_default());
    out.end_object();
}

Json NodeType::to_dict() const {
    return toolkit::build_json([this](toolkit::JsonWriter& out) { write_form(out); });
}

void NodeType::write_form(toolkit::JsonWriter& out) const {
    out.begin_object();
    out.key("id").value(stored_id());
    out.key("name").value(name);
    out.end_object();
}

Json to_dicts(std::span<const NodeClass> classes) {
    const GroupedBy types(&NodeType::node_class_id, ids_in(classes, &NodeClass::id));
    Json forms = Json::array();
    for (const NodeClass& node_class : classes) {
        Json& form = forms.emplace_back(node_class.to_dict(/*include_types=*/false));
        Json& listed = form["node_types"] = Json::array();
        for (const NodeType& type : types.of(node_class.id)) {
            listed.push_back(type.to_dict());
        }
    }
    return forms;
}

std::string to_string(const NodeClass& node_class) {
    return format("NodeClass(id={0}, name={1})", node_class.stored_id(),
                  text::quote(node_class.name));
}

std::string to_string(const NodeType& type) {
    return format("NodeType(id={0}, name={1}, node_class_id={2})", type.stored_id(),
                  type.name ? text::quote(*type.name) : "None", type.node_class_id);
}

}  // namespace kestro_dravik
