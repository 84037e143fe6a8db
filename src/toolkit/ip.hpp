// IP addresses and networks in their usual written forms. Leading zeros and blanks are refused.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace toolkit::ip {

// A dotted quad, as a number in host order.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

std::string format_ipv4(std::uint32_t address);

bool is_ipv6(std::string_view text);

// An address of either version, alone or followed by "/" and a prefix length.
bool is_network(std::string_view text);

// An IPv4 address with the prefix length of its network, as in 192.0.2.15/24. A network is written
// as its first address.
struct Cidr {
    std::uint32_t address = 0;
    int prefix = 32;

    // An address alone is a network of one.
    static std::optional<Cidr> parse(std::string_view text);

    // The same, but no value unless the address is the first of its network.
    static std::optional<Cidr> parse_network(std::string_view text);

    Cidr network() const;

    // The number of addresses in the network.
    std::uint64_t size() const;

    // The lowest of the network's subnets of that prefix length that is not among `used`. Throws
    // ValueError if it cannot be cut so.
    std::optional<Cidr> first_subnet_except(int length, const std::set<Cidr>& used) const;

    // The usable hosts of a network are numbered from 0. Its first and last address are none of
    // them, unless it has no others (RFC 3021).
    std::optional<std::uint32_t> host_position() const;
    std::optional<Cidr> host_at(std::uint32_t position) const;

    friend auto operator<=>(const Cidr&, const Cidr&) = default;
};

std::string to_string(const Cidr& cidr);

}  // namespace toolkit::ip
