#include "kestro_dravik/node/controller_form.hpp"

#include "kestro_dravik/helpers.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::node {
namespace {

constexpr Logger logger{"kestro_dravik.db.models.node"};

}  // namespace

Json to_dict_with_controller(const Node& node, const kestro_client::NovaClient& nova_cl) {
    Json form = node.to_dict();
    if (node.controller_id.value_or("").empty()) {
        return form;
    }
    form["controller_login"] = node.controller_login;
    form["controller_password"] = node.controller_password.reveal();
    try {
        const auto server =
            nova_cl.servers.get(node.controller_uuid().value_or(*node.controller_id));
        form["controller_ip"] =
            get_server_ip_by_tag(kestro_client::get_admin_neutron_client(CONF()), server,
                                 CONF().HOST_ATTACH_NETWORK_TAG);
    } catch (const kestro_client::NovaClientErr& error) {
        logger.error("Failed to get virtual controller ip: {}", error);
    }
    return form;
}

}  // namespace kestro_dravik::node
