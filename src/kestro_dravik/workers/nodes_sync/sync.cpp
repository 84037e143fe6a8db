#include "kestro_dravik/workers/nodes_sync/sync.hpp"

#include <functional>
#include <set>
#include <system_error>

#include "kestro_client/helpers/table.hpp"
#include "kestro_dravik/image/manager.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node_class/manager.hpp"
#include "kestro_dravik/node_initialization/mac_discovery.hpp"
#include "kestro_dravik/settings.hpp"
#include "kestro_dravik/workers/failures.hpp"
#include "kestro_dravik/workers/nova_listener/tasks.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::workers::nodes_sync {
namespace {

using kestro_client::Hypervisor;
using node::NodeManager;
using node_initialization::MacAddresses;

using Hypervisors = std::vector<Hypervisor>;
using Nodes = std::vector<Node>;
using Absences = decltype(Listings::absences);

constexpr Logger logger{"kestro_dravik.workers.nodes_sync.sync"};

// An outage would fail every other node too, so it ends the step.
template <class Work>
void attempt(std::string_view what, const std::optional<std::string>& node_name, Work work) {
    toolkit::interrupt::check();
    try {
        work();
    } catch (const sql::OperationalError&) {
        throw;
    } catch (const kestro_client::ClientException& error) {
        if (error.is_outage()) {
            throw;
        }
        logger.error("Could not {} node {}: {}", what, node_name, error);
    } catch (const std::exception& error) {
        logger.exception(error, "Could not {} node {}: {}", what, node_name, error);
    }
}

std::string build_nodes_table(const Nodes& nodes) {
    std::vector<kestro_client::TableRow> rows;
    for (const Node& node : nodes) {
        rows.push_back({format("{}", node.id), format("{}", node.hypervisor_id),
                        format("{}", node.name),
                        node.power_state ? format("{}", node.power_state) : "-"});
    }
    return kestro_client::build_wrapped_table({"Node ID", "Hypervisor ID", "Name", "Power State"},
                                              rows);
}

template <class Record, class Value>
std::set<std::optional<std::string>> all_of(const std::vector<Record>& records,
                                            Value Record::*member) {
    std::set<std::optional<std::string>> values;
    for (const Record& record : records) {
        values.insert(record.*member);
    }
    return values;
}

// The same id under a new name: only the name changes.
Nodes follow_renames(const Hypervisors& hypervisors, Nodes nodes) {
    for (Node& node : nodes) {
        const auto listed = std::ranges::find(hypervisors, node.hypervisor_id, &Hypervisor::id);
        if (listed == hypervisors.end() || listed->hypervisor_hostname == node.name) {
            continue;
        }
        attempt("rename", node.name, [&] {
            const std::optional<std::string> old_name = node.name;
            node = NodeManager::update_one(node, {set(&Node::name, listed->hypervisor_hostname)});
            logger.info("Hypervisor {} is renamed from {} to {}: so is its node {}.",
                        node.hypervisor_id, old_name, node.name, node.id);
        });
    }
    return nodes;
}

// The node of a hypervisor of the same compute host that is no longer listed, which a hypervisor
// with a new id replaces: libvirt gives a host that is renamed a new one.
std::optional<Node> predecessor_of(const Hypervisor& hypervisor, const Hypervisors& hypervisors,
                                   const Nodes& nodes, const Listings& listings) {
    for (const Node& node : nodes) {
        const std::string& id = node.hypervisor_id.value();
        const auto host = listings.compute_hosts.find(id);
        if (host != listings.compute_hosts.end() && host->second == hypervisor.service_host &&
            std::ranges::find(hypervisors, id, &Hypervisor::id) == hypervisors.end()) {
            return node;
        }
    }
    return std::nullopt;
}

Hypervisors get_new_hypervisors(Hypervisors hypervisors, const Nodes& nodes) {
    const auto known = all_of(nodes, &Node::hypervisor_id);
    std::erase_if(hypervisors, [&](const Hypervisor& each) { return known.contains(each.id); });
    return hypervisors;
}

// A node whose hypervisor has only changed its id, or whose compute host has a new hypervisor, is
// not among them, even if the take-over failed.
Nodes get_deleted_nodes(const Hypervisors& hypervisors, const Hypervisors& new_hypervisors,
                        const Nodes& followed_nodes, Nodes nodes) {
    const auto listed = all_of(hypervisors, &Hypervisor::id);
    const auto taken_over = all_of(new_hypervisors, &Hypervisor::hypervisor_hostname);
    const auto followed = all_of(followed_nodes, &Node::hypervisor_id);
    std::erase_if(nodes, [&](const Node& node) {
        return listed.contains(node.hypervisor_id) || taken_over.contains(node.name) ||
               followed.contains(node.hypervisor_id);
    });
    return nodes;
}

// Those of the nodes whose grace has run out. The others are named, and those that are listed
// again forgotten.
Nodes past_their_grace(const Nodes& missing, Absences& absences) {
    Absences still_missing;
    Nodes due;
    std::vector<std::string> waiting;
    for (const Node& node : missing) {
        const std::string& id = node.hypervisor_id.value();
        const Seconds since = absences.try_emplace(id, clock::uptime()).first->second;
        still_missing.emplace(id, since);
        if (clock::uptime() - since >= CONF().MISSING_HYPERVISOR_GRACE) {
            due.push_back(node);
        } else {
            waiting.push_back(format("{} ({})", node.name, id));
        }
    }
    absences = std::move(still_missing);
    if (!waiting.empty()) {
        logger.warning("The compute service does not list the hypervisors {}. Their nodes are "
                       "deleted if it still does not after {:g} s.",
                       text::join(waiting, ", "), CONF().MISSING_HYPERVISOR_GRACE.count());
    }
    return due;
}

MacAddresses discover_mac_addresses(const Hypervisors& hypervisors) {
    try {
        return node_initialization::get_hypervisors_mac_addresses(hypervisors);
    } catch (const std::system_error& error) {
        logger.error("Could not discover MAC addresses: {}", error);
        return {};
    }
}

Changes<Node> default_image_class_and_type() {
    return {set(&Node::image_id, image::ImageManager::get_default_image().id),
            set(&Node::node_class_id, node_class::NodeClassManager::get_default_node_class().id),
            set(&Node::node_type_id,
                node_class::NodeTypeManager::get_nova_hypervisor_default_type().id)};
}

Node create_or_take_over(const Hypervisor& hypervisor, const std::optional<Node>& predecessor,
                         const std::optional<std::string>& mac, Changes<Node> fields) {
    fields.push_back(set(&Node::hypervisor_id, hypervisor.id));
    if (mac) {
        fields.push_back(set(&Node::mac_address, mac));
    }
    node::Addresses addresses{hypervisor.host_ip};
    std::erase(addresses, "");
    if (auto namesake = NodeManager::find_one(col(&Node::name) == hypervisor.hypervisor_hostname)) {
        return NodeManager::update_one(*namesake, fields, addresses);
    }
    if (predecessor) {
        Node node = NodeManager::update_one(*predecessor,
                                            {set(&Node::name, hypervisor.hypervisor_hostname),
                                             set(&Node::hypervisor_id, hypervisor.id)},
                                            addresses);
        logger.info("Hypervisor {} ({}) of compute host {} replaces {} ({}): its node {} follows "
                    "it.",
                    node.name, node.hypervisor_id, hypervisor.service_host, predecessor->name,
                    predecessor->hypervisor_id, node.id);
        return node;
    }
    Node node{.name = hypervisor.hypervisor_hostname};
    for (const auto& assign : fields) {
        assign(node);
    }
    return NodeManager::create(node, addresses);
}

Nodes create_nodes(const Hypervisors& found,
                   const std::function<std::optional<Node>(const Hypervisor&)>& predecessor,
                   MacAddresses mac_addresses) {
    const Changes<Node> defaults = default_image_class_and_type();
    Nodes nodes;
    for (const Hypervisor& hypervisor : found) {
        const std::string& name = hypervisor.hypervisor_hostname;
        attempt("store", name, [&] {
            nodes.push_back(create_or_take_over(hypervisor, predecessor(hypervisor),
                                                mac_addresses[name], defaults));
        });
    }
    return nodes;
}

// What goes with a node is decided by the foreign keys; the line names what an operator would miss.
void delete_node(const Node& node) {
    const auto links = node::DraviksManager::count(col(&Dravik::node_id) == node.id);
    const auto history =
        node::PowerControlHistoryManager::count(col(&PowerControlHistory::node_id) == node.id);
    NodeManager::remove(node);
    logger.info("Deleted the node {} ({}), whose hypervisor {} the compute service has not listed "
                "for {:g} s, with its {} links to power devices and {} entries of power history, "
                "and its addresses, metadata, hardware and storage assignments.",
                node.name, node.id, node.hypervisor_id.value(),
                CONF().MISSING_HYPERVISOR_GRACE.count(), links, history);
}

void sync_servers_meta(const Node& node) {
    for (const std::string& server_id : NodeManager::get_host_servers(node.hypervisor_id)) {
        nova_listener::update_server_metadata.delay({server_id});
    }
}

}  // namespace

void sync(const kestro_client::NovaClient& nova_client, Listings& listings) {
    logger.debug("sync started");
    const Hypervisors hypervisors = nova_client.hypervisors.list();
    const Nodes nodes = follow_renames(
        hypervisors, NodeManager::get_many({.filters = col(&Node::hypervisor_id) != std::nullopt}));

    const Hypervisors found = get_new_hypervisors(hypervisors, nodes);
    Nodes predecessors;
    const auto predecessor = [&](const Hypervisor& hypervisor) {
        auto node = predecessor_of(hypervisor, hypervisors, nodes, listings);
        if (node) {
            predecessors.push_back(*node);
        }
        return node;
    };
    const Nodes new_nodes = create_nodes(found, predecessor, discover_mac_addresses(found));
    for (const Node& node : new_nodes) {
        attempt("queue the servers of", node.name, [&] { sync_servers_meta(node); });
    }
    if (!new_nodes.empty()) {
        logger.debug("Found new hypervisors:\n{}", build_nodes_table(new_nodes));
    }

    const Nodes deleted_nodes = past_their_grace(
        get_deleted_nodes(hypervisors, found, predecessors, nodes), listings.absences);
    for (const Node& node : deleted_nodes) {
        attempt("delete", node.name, [&] { delete_node(node); });
    }
    for (const Hypervisor& hypervisor : hypervisors) {
        listings.compute_hosts[hypervisor.id] = hypervisor.service_host;
    }
}

void update_power_states() {
    logger.debug("update power states started");
    Nodes changed;
    const std::map<Id, Dravik> default_links = NodeManager::get_default_node_devices();
    for (const Node& node : NodeManager::get_many()) {
        PowerResult state;
        attempt("read the power state of", node.name, [&] {
            const auto link = default_links.find(node.id);
            state = NodeManager::get_power_state(
                link == default_links.end() ? std::nullopt : std::optional(link->second));
        });
        if (state != node.power_state) {
            attempt("store the power state of", node.name, [&] {
                changed.push_back(NodeManager::update_one(node, {set(&Node::power_state, state)}));
            });
        }
    }
    if (changed.empty()) {
        logger.debug("No power state changes.");
    } else {
        logger.debug("Updating hypervisors power states: \n{}", build_nodes_table(changed));
    }
}

void start_worker() {
    const auto nova_client = kestro_client::get_admin_nova_client(CONF());
    Listings listings;
    while (true) {
        log_failure_of(logger, [&] { sync(nova_client, listings); });
        log_failure_of(logger, update_power_states);
        clock::sleep_for(CONF().SYNC_NOVA_NODES_TIME);
    }
}

}  // namespace kestro_dravik::workers::nodes_sync
