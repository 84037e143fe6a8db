#include "kestro_client/api/schema_types.hpp"
#include "kestro_client/os_clients/exceptions.hpp"
#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "toolkit/json_writer.hpp"

namespace kestro_dravik::api {
namespace {

using node::NodeManager;

constexpr Logger logger{"kestro_dravik.api.dravik_api.v1.routes.nodes"};

Filters<Node> get_node_filters(const Request& request) {
    return make_model_filters<Node>(request, {"id", "name", "hypervisor_id", "node_class_id",
                                              "node_type_id", "power_state", "is_reserved"});
}

// Thousands of nodes are written straight as text.
void nodes_list(const Request& request, toolkit::JsonWriter& body) {
    const auto query = paged(request, get_node_filters(request));
    const std::vector<Node> nodes = NodeManager::get_many(query);
    body.begin_object();
    write_forms(body.key("nodes"), nodes);
    body.end_object();
}

Json nodes_count(const Request& request) {
    return make_object({{"count", NodeManager::count(get_node_filters(request))}});
}

Json node_show(const Request& request) {
    return make_object({{"node", get_node(request.argument("node_id")).to_dict()}});
}

Json node_update(const Request& request) {
    const bool is_reserved =
        kestro_client::api::bool_from_string(request.json().at("node").at("is_reserved"));
    const Node node = get_node(request.argument("node_id"));
    const Refusals refusals{.invalid = [](auto& error) { return error.what(); },
                            .logged = format("Failed to update host with id {}", node.id),
                            .failed = _("Failed to update host with id '{0}'.", node.id)};
    const Node updated = attempt(logger, refusals, [&] {
        return is_reserved ? NodeManager::set_reserved(node)
                           : NodeManager::update_one(node, {set(&Node::is_reserved, false)});
    });
    return make_object({{"node", updated.to_dict()}});
}

void node_power_on(const Request& request) {
    const Node node = get_node(request.argument("node_id"));
    if (!with_device([&] { return NodeManager::power_on(node, request.token().user_name); })) {
        throw HTTPBadRequest(_("Host with id {0} was not powered on: it has no default power "
                               "control, or that is not available.",
                               node.id));
    }
}

void node_power_off(const Request& request) {
    const Node node = get_node(request.argument("node_id"));
    try {
        if (!with_device([&] { return NodeManager::power_off(node, request.token().user_name); })) {
            throw HTTPBadRequest(_("Host with id {0} was not powered off: it runs a virtual "
                                   "controller, has no default power control, or that is not "
                                   "available.",
                                   node.id));
        }
    } catch (const kestro_client::ClientException& error) {
        throw kestro_client::api::HTTPServiceUnavailable(_(NOVA_CONNECT_MSG, error));
    }
}

}  // namespace

void add_node_routes(Router& api) {
    const std::string all = "/nodes/";
    const std::string one = all + "<node_id>";

    api.get(all).admin().to(nodes_list);
    api.get(all + "count").admin().to(nodes_count);
    api.get(one).admin().to(node_show);
    api.put(one).admin().body(schemas::nodes::update_node()).to(node_update);
    api.post(one + "/actions/power-on").admin().status(204).to(node_power_on);
    api.post(one + "/actions/power-off").admin().status(204).to(node_power_off);
}

}  // namespace kestro_dravik::api
