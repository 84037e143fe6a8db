// The hypervisors' MAC addresses: from the DHCP server's leases or, when there are none at all,
// from the ARP cache. A `ping` or `arp` that cannot be started is a std::system_error.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kestro_dravik::node_initialization {

std::optional<std::string> mac_for_ip_arp(const std::string& ip);

// Reads the files of DHCP_LEASES_FILEPATHS once, for any number of lookups.
class MacFinder {
public:
    MacFinder();

    std::optional<std::string> find(const std::optional<std::string>& ip) const;

private:
    bool has_leases_;
    std::map<std::string, std::string> leased_;
};

// By host name; null where none was found.
using MacAddresses = std::map<std::string, std::optional<std::string>>;

// For records that have a `hypervisor_hostname` and a `host_ip`. Each gets an entry.
template <class Hypervisors>
MacAddresses get_hypervisors_mac_addresses(const Hypervisors& os_hypervisors) {
    const MacFinder finder;
    MacAddresses addresses;
    for (const auto& hypervisor : os_hypervisors) {
        addresses[hypervisor.hypervisor_hostname] = finder.find(hypervisor.host_ip);
    }
    return addresses;
}

}  // namespace kestro_dravik::node_initialization
