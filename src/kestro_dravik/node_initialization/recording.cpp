#include "kestro_dravik/node_initialization/recording.hpp"

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/image/manager.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node_class/manager.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::node_initialization {
namespace {

using node::DraviksManager;
using node::NodeManager;

Filters<Node> named_after(const Hypervisor& hypervisor) {
    return col(&Node::name) == hypervisor.hypervisor_hostname;
}

// By name first, as the tracker and the host tasks find it: that node gets the link. A node that
// was entered by hand has no hypervisor id, and a reinstalled host gets a new one.
std::optional<Node> find_node(const Hypervisor& hypervisor) {
    const auto named = NodeManager::find_one(named_after(hypervisor));
    return named ? named : NodeManager::find_one(col(&Node::hypervisor_id) == hypervisor.id);
}

std::string line_of(const Dravik& link, const PowerControl& device) {
    return _("    Hypervisor: {0} - coil: {1} at control: {2}",
             NodeManager::get_instance(link.node_id).name, link.power_control_port, device);
}

Node default_node() {
    Node blank;
    blank.image_id = image::ImageManager::get_default_image().id;
    blank.node_class_id = node_class::NodeClassManager::get_default_node_class().id;
    blank.node_type_id = node_class::NodeTypeManager::get_nova_hypervisor_default_type().id;
    return blank;
}

}  // namespace

bool has_reserved_node(const Hypervisor& hypervisor) {
    const std::optional<Node> stored = find_node(hypervisor);
    return stored && stored->is_reserved;
}

void save_hypervisors_info_to_db(const std::vector<Hypervisor>& hypervisors,
                                 const MacAddresses& mac_addresses) {
    const Node blank = default_node();
    for (const Hypervisor& hypervisor : hypervisors) {
        const auto& mac_address = mac_addresses.at(hypervisor.hypervisor_hostname);
        const std::optional<Node> stored = NodeManager::find_one(named_after(hypervisor));
        if (!stored) {
            Node created = blank;
            created.name = hypervisor.hypervisor_hostname;
            created.hypervisor_id = hypervisor.id;
            created.mac_address = mac_address;
            // A hypervisor may report no address; a node stores only real ones.
            node::Addresses addresses{hypervisor.host_ip};
            std::erase(addresses, "");
            NodeManager::create(created, addresses);
        } else if (mac_address) {
            NodeManager::update_one(*stored, {set(&Node::mac_address, mac_address)});
        }
    }
}

Node get_node(const Hypervisor& hypervisor) {
    std::optional<Node> stored = find_node(hypervisor);
    if (!stored) {
        throw NoResultFound(format("Hypervisor {} has no node", hypervisor.hypervisor_hostname));
    }
    return std::move(*stored);
}

void save_match_to_history(const Node& node) {
    PowerControlHistory entry;
    entry.node_id = node.id;
    entry.user_name = toolkit::process::login_name();
    entry.action = INIT;
    node::PowerControlHistoryManager::create(entry);
}

std::vector<std::string> remove_links_against(const Match& match) {
    const Node fed = NodeManager::get_one(named_after(match.hypervisor));
    const PowerControl& device = *match.coil.device;
    const std::string port = std::to_string(match.coil.coil);
    std::vector<std::string> replaced;
    for (const Dravik& link :
         DraviksManager::get_many({.filters = col(&Dravik::power_control_id) == device.id})) {
        const bool holds_coil = link.power_control_port == port;
        if (holds_coil != (link.node_id == fed.id)) {
            DraviksManager::remove(link);
            replaced.push_back(line_of(link, device));
        }
    }
    return replaced;
}

std::string remove_contradicted_link(const Contradiction& contradiction) {
    const Dravik& link = contradiction.link;
    const PowerControl device = DraviksManager::get_device(link);
    DraviksManager::remove(link);
    if (contradiction.off) {
        node::PowerControlHistoryManager::remove(*contradiction.off);
    }
    return line_of(link, device);
}

std::optional<std::string> save_match_to_db(const Match& match) {
    const Node fed = NodeManager::get_one(named_after(match.hypervisor));
    const PowerControl& device = *match.coil.device;
    const std::optional<Dravik> former = NodeManager::find_default_node_device(fed);
    const std::optional<Dravik> kept = DraviksManager::find_at(device, match.coil.coil);
    if (!kept || kept->node_id != fed.id) {  // Another node's link stands only if it could not go.
        DraviksManager::create(fed, device,
                               {.port = std::to_string(match.coil.coil), .is_default = true});
    } else {
        DraviksManager::update_one(
            *kept, {set(&Dravik::is_initialized, true), set(&Dravik::is_default, true)});
    }
    if (!former || (kept && former->id == kept->id)) {
        return std::nullopt;
    }
    return _("{0} (kept, no longer the default)",
             line_of(*former, DraviksManager::get_device(*former)));
}

}  // namespace kestro_dravik::node_initialization
