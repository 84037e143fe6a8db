// The addresses that hosts' interfaces get in the isolated networks. Each change is stored and then
// broadcast to the network-mapping agents; it stays stored if the broadcast throws amqp::Error.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::agent {

struct Mapping {
    std::string router;
    std::string vlan;
    std::string iface;
    std::string address;
};

// An array of the four, in their order.
void to_json(Json& json, const Mapping& mapping);

// In the first subnet of SDN_NETWORKS that no mapping uses, the address at the place that `iface`
// has in its own network. Throws ValueError if there is none.
std::string assign_address(const std::string& iface);

// The address and the VLAN. It makes the mapping, and the host's node, if they do not exist.
std::pair<std::string, std::string> get_mapping(const std::string& host, const std::string& router,
                                                const std::string& iface);

std::vector<Mapping> get_mappings();
void delete_mapping(const std::string& address);

// The name of the host whose mapping has that address, if there is one.
std::optional<std::string> host_of_mapping(const std::string& address);

}  // namespace kestro_dravik::agent
