#include "kestro_dravik/agent/server/mappings.hpp"

#include <set>

#include "kestro_dravik/agent/util/client.hpp"
#include "kestro_dravik/core/locks.hpp"
#include "kestro_dravik/db/models/relations.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "toolkit/ip.hpp"

namespace kestro_dravik::agent {
namespace {

using namespace node;
using toolkit::make_object;
using toolkit::ip::Cidr;

constexpr Logger logger{"kestro_dravik.agent.server"};

Cidr parse_interface(const std::string& address) {
    const auto parsed = Cidr::parse(address);
    if (!parsed) {
        throw ValueError(format("{} is no IPv4 interface address", text::quote(address)));
    }
    return *parsed;
}

Cidr first_free_subnet() {
    std::set<Cidr> used;
    for (const NetworkAddress& mapping : NetworkAddressManager::get_many()) {
        used.insert(parse_interface(mapping.address).network());
    }
    const int prefix = CONF().SDN_NETWORLS_PREFIX;
    for (const std::string& pool : CONF().SDN_NETWORKS) {
        if (const auto subnet =
                Cidr::parse_network(pool).value().first_subnet_except(prefix, used)) {
            return *subnet;
        }
    }
    throw ValueError(format("No free /{} networks left within available networks", prefix));
}

Node get_or_create_node(const std::string& name) {
    const auto has_name = col(&Node::name) == name;
    if (auto node = NodeManager::find_one(has_name)) {
        return std::move(*node);
    }
    try {
        return NodeManager::create({.name = name});
    } catch (const sql::UniqueViolation&) {
        return NodeManager::get_one(has_name);  // Another request was quicker.
    }
}

struct Assignment {
    std::string address;
    bool is_new;
};

Assignment find_or_assign(const Node& node, const Network& network, const std::string& iface) {
    ExclusiveTransaction transaction(Lock::network_addresses);
    const auto stored = NetworkAddressManager::find_first(
        {col(&NetworkAddress::host_id) == node.id, col(&NetworkAddress::network_id) == network.id,
         col(&NetworkAddress::iface) == iface});
    if (stored) {
        return {stored->address, false};
    }
    const std::string address = assign_address(iface);
    NetworkAddressManager::create(
        {.host_id = node.id, .network_id = network.id, .iface = iface, .address = address});
    transaction.commit();
    return {address, true};
}

}  // namespace

void to_json(Json& json, const Mapping& mapping) {
    json = Json::array({mapping.router, mapping.vlan, mapping.iface, mapping.address});
}

std::string assign_address(const std::string& iface) {
    const Cidr subnet = first_free_subnet();
    const auto position = parse_interface(iface).host_position();
    if (!position) {
        throw ValueError(format("{} is no host of its network", iface));
    }
    const auto address = subnet.host_at(*position);
    if (!address) {
        throw ValueError(format("{} is too small for the place of {}", subnet, iface));
    }
    return to_string(*address);
}

std::pair<std::string, std::string> get_mapping(const std::string& host, const std::string& router,
                                                const std::string& iface) {
    logger.debug("{} requests address mapping for interface {}", host, iface);
    const Network network = NetworkManager::get_one(col(&Network::router) == router);
    const auto [address, is_new] = find_or_assign(get_or_create_node(host), network, iface);
    const Mapping mapping{router, std::to_string(network.vlan), iface, address};
    if (is_new) {
        RPCProxy(TargetTypes::MLX).invoke("new_mapping", make_object({{"mapping", mapping}}));
    }
    return {mapping.address, mapping.vlan};
}

std::vector<Mapping> get_mappings() {
    logger.debug("Sending mapping list");
    const std::vector<NetworkAddress> stored = NetworkAddressManager::get_many();
    const ById<Network> networks(ids_in(stored, &NetworkAddress::network_id));
    std::vector<Mapping> mappings;
    for (const NetworkAddress& row : stored) {
        if (const Network* network = networks.find(row.network_id)) {
            mappings.push_back(
                {network->router, std::to_string(network->vlan), row.iface, row.address});
        }
    }
    return mappings;
}

std::optional<std::string> host_of_mapping(const std::string& address) {
    const auto mapping =
        NetworkAddressManager::find_first({col(&NetworkAddress::address) == address});
    if (!mapping) {
        return std::nullopt;
    }
    const auto node = NodeManager::find_one(col(&Node::id) == mapping->host_id);
    return node ? node->name : std::nullopt;
}

void delete_mapping(const std::string& address) {
    logger.debug("Deleting mapping for address {}", address);
    NetworkAddressManager::drop(col(&NetworkAddress::address) == address);
    RPCProxy(TargetTypes::MLX).invoke("delete_mapping", make_object({{"address", address}}));
}

}  // namespace kestro_dravik::agent
