#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/core/json_changes.hpp"
#include "kestro_dravik/node_class/manager.hpp"

namespace kestro_dravik::api {
namespace {

using node_class::NodeClassManager;
using node_class::NodeTypeManager;
using node_class::TypeNames;

constexpr Logger logger{"kestro_dravik.api.dravik_api.v1.routes.node_classes"};

NodeClass get_class(const Request& request) {
    const Id id = request.integer("class_id");
    return or_not_found(find_by_id<NodeClassManager>(id),
                        _("Couldn't find host class with id '{0}'.", id));
}

NodeType get_type(const Request& request) {
    const Id id = request.integer("type_id");
    NodeType type = or_not_found(find_by_id<NodeTypeManager>(id),
                                 _("Couldn't find host type with id '{0}'.", id));
    if (type.node_class_id != request.integer("class_id")) {
        throw HTTPBadRequest(_("URL class ID doesn't match host type class ID."));
    }
    return type;
}

std::string duplicate_class_name(const Json& fields) {
    return _("Host class with name=\"{0}\" already exists.", member(fields, "name"));
}

std::string duplicate_type_name(const Json& fields) {
    return _("Host type with name=\"{0}\" already exists.", member(fields, "name"));
}

std::optional<TypeNames> type_names(const Json& fields) {
    return member(fields, "node_types").get<std::optional<TypeNames>>();
}

Filters<NodeClass> get_node_class_filters(const Request& request) {
    return make_model_filters<NodeClass>(request, {"id", "name"});
}

Json node_classes_list(const Request& request) {
    const auto query = paged(request, get_node_class_filters(request));
    return make_object({{"node_classes", to_dicts(NodeClassManager::get_many(query))}});
}

Json node_classes_count(const Request& request) {
    return make_object({{"count", NodeClassManager::count(get_node_class_filters(request))}});
}

Json node_class_show(const Request& request) {
    return make_object({{"node_class", get_class(request).to_dict()}});
}

Json node_class_create(const Request& request) {
    const Json& fields = request.json().at("node_class");
    const Refusals refusals{
        .conflict = duplicate_class_name(fields),
        .invalid = [](auto& error) { return _("Couldn't create host class: {0}.", error); },
        .logged = "Could't create host class",
        .failed = _("Couldn't create host class.")};
    const NodeClass created = attempt(logger, refusals, [&] {
        const auto node_class = record_from_json<NodeClass>(fields);
        const auto types = type_names(fields);
        return types ? NodeClassManager::create(node_class, *types)
                     : NodeClassManager::create(node_class);
    });
    return make_object({{"node_class", created.to_dict()}});
}

Json node_class_update(const Request& request) {
    const Json& fields = request.json().at("node_class");
    const NodeClass node_class = get_class(request);
    const Refusals refusals{
        .conflict = duplicate_class_name(fields),
        .invalid = [](auto& error) { return _("Couldn't update host class: {0}.", error); },
        .logged = "Could't update host class",
        .failed = _("Couldn't update host class.")};
    const NodeClass updated = attempt(logger, refusals, [&] {
        return NodeClassManager::update(node_class, {change_from_json<NodeClass>(fields)},
                                        type_names(fields));
    });
    return make_object({{"node_class", updated.to_dict()}});
}

void node_class_delete(const Request& request) {
    const NodeClass node_class = get_class(request);
    const auto invalid = [&](auto& error) {
        return _("Couldn't delete host class '{0}': {1}.", node_class.name, error);
    };
    const Refusals refusals{.invalid = invalid,
                            .logged = "Couldn't delete host class",
                            .failed = _("Couldn't delete host class '{0}'.", node_class.name)};
    attempt(logger, refusals, [&] { NodeClassManager::remove(node_class); });
}

Json node_class_list_types(const Request& request) {
    auto query = paged(request, make_model_filters<NodeType>(request, {"id", "name"}));
    query.filters.add(col(&NodeType::node_class_id) == get_class(request).id);
    return make_object({{"node_types", forms_of(NodeTypeManager::get_many(query))}});
}

Json node_class_create_type(const Request& request) {
    const Json& fields = request.json().at("node_type");
    const NodeClass owner = get_class(request);
    const auto invalid = [&](auto& error) {
        return _("Couldn't add host type to class '{0}': {1}.", owner.name, error);
    };
    const Refusals refusals{.conflict = duplicate_type_name(fields),
                            .invalid = invalid,
                            .logged = format("Couldn't add host type to class '{}'", owner.name),
                            .failed = _("Couldn't add host type to class '{0}'.", owner.name)};
    const NodeType created = attempt(logger, refusals, [&] {
        return NodeTypeManager::create(
            {.name = text_member(fields, "name"), .node_class_id = owner.id});
    });
    return make_object({{"node_type", created.to_dict()}});
}

Json node_class_update_type(const Request& request) {
    const Json& fields = request.json().at("node_type");
    const NodeType type = get_type(request);
    const auto invalid = [&](auto& error) {
        return _("Couldn't update host type '{0}': {1}.", type.name, error);
    };
    const Refusals refusals{.conflict = duplicate_type_name(fields),
                            .invalid = invalid,
                            .logged = format("Couldn't update host type '{}'", type.name),
                            .failed = _("Couldn't update host type '{0}'.", type.name)};
    const NodeType updated = attempt(logger, refusals, [&] {
        return NodeTypeManager::update_one(type, {change_from_json<NodeType>(fields)});
    });
    return make_object({{"node_type", updated.to_dict()}});
}

void node_class_delete_type(const Request& request) {
    const NodeType type = get_type(request);
    const auto invalid = [&](auto& error) {
        return _("Couldn't delete host type '{0}': {1}.", type.name, error);
    };
    const Refusals refusals{.invalid = invalid,
                            .logged = format("Couldn't delete host type '{}'", type.name),
                            .failed = _("Couldn't delete host type '{0}'.", type.name)};
    attempt(logger, refusals, [&] { NodeTypeManager::remove(type); });
}

}  // namespace

void add_node_class_routes(Router& api) {
    using namespace schemas::node_classes;
    const std::string all = "/node-classes/";
    const std::string one = all + "<int:class_id>";
    const std::string types = one + "/types/";
    const std::string type = types + "<int:type_id>";

    api.get(all).to(node_classes_list);
    api.get(all + "count").to(node_classes_count);
    api.get(one).to(node_class_show);
    api.post(all).admin().body(create_node_class()).status(201).to(node_class_create);
    api.put(one).admin().body(update_node_class()).to(node_class_update);
    api.remove(one).admin().status(204).to(node_class_delete);

    api.get(types).to(node_class_list_types);
    api.post(types).admin().body(create_node_type()).status(201).to(node_class_create_type);
    api.put(type).admin().body(update_node_type()).to(node_class_update_type);
    api.remove(type).admin().status(204).to(node_class_delete_type);
}

}  // namespace kestro_dravik::api
