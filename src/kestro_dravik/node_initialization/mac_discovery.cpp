#include "kestro_dravik/node_initialization/mac_discovery.hpp"

#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/node_initialization/leases.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/pattern.hpp"
#include "toolkit/ping.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::node_initialization {
namespace {

constexpr Logger logger{"kestro_dravik.node_initialization.mac_discovery"};

}  // namespace

std::optional<std::string> mac_for_ip_arp(const std::string& ip) {
    static const toolkit::Pattern mac(R"(((?:[a-f\d]{1,2}:){5}[a-f\d]{1,2}))");
    // `arp` repeats what it was asked, and an IPv6 address can pass for a MAC address.
    if (!is_ipv4_address(ip)) {
        return std::nullopt;
    }
    toolkit::ping::knock(ip);
    const auto found = mac.groups_in(toolkit::process::run({"arp", "-n", ip}).output);
    return found ? std::optional(found->front()) : std::nullopt;
}

MacFinder::MacFinder() {
    const std::vector<std::string>& paths = CONF().DHCP_LEASES_FILEPATHS;
    const std::vector<Lease> leases = get_leases(paths);
    has_leases_ = !leases.empty();
    if (!has_leases_) {
        logger.info("{}", _("DHCP leases file could not be read. File does not exist or has no "
                            "read access. Make appropriate changes and run again. Checked file "
                            "paths:\n{0}\nTrying to parse with arp function now.",
                            text::join(paths, "\n")));
    }
    // The server appends to its file, so the last lease of an address is the one that holds.
    for (const Lease& lease : leases) {
        if (lease.hardware) {
            leased_[lease.ipaddress] = lease.hardware->mac;
        }
    }
}

std::optional<std::string> MacFinder::find(const std::optional<std::string>& ip) const {
    if (!ip) {
        return std::nullopt;
    }
    if (!has_leases_) {
        return mac_for_ip_arp(*ip);
    }
    const auto lease = leased_.find(*ip);
    return lease != leased_.end() ? std::optional(lease->second) : std::nullopt;
}

}  // namespace kestro_dravik::node_initialization
