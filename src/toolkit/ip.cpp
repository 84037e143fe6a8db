#include "toolkit/ip.hpp"

#include <string>

#include <arpa/inet.h>

#include "toolkit/errors.hpp"
#include "toolkit/format.hpp"
#include "toolkit/text.hpp"

namespace toolkit::ip {
namespace {

bool parse(int family, std::string_view text, void* address) {
    return text.find('\0') == text.npos &&
           inet_pton(family, std::string(text).c_str(), address) == 1;
}

std::string_view address_of(std::string_view network) {
    return network.substr(0, network.find('/'));
}

std::optional<int> prefix_of(std::string_view network, int bits) {
    const auto slash = network.find('/');
    if (slash == network.npos) {
        return bits;
    }
    const auto prefix = text::parse_integer(network.substr(slash + 1));
    const bool is_valid = prefix && network[slash + 1] != '-' && *prefix <= bits;
    return is_valid ? std::optional(static_cast<int>(*prefix)) : std::nullopt;
}

std::uint32_t reserved_at_each_end(const Cidr& cidr) {
    return cidr.size() > 2 ? 1 : 0;
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    in_addr address{};
    return parse(AF_INET, text, &address) ? std::optional(ntohl(address.s_addr)) : std::nullopt;
}

std::string format_ipv4(std::uint32_t address) {
    return format("{}.{}.{}.{}", address >> 24U, address >> 16U & 0xFFU, address >> 8U & 0xFFU,
                  address & 0xFFU);
}

bool is_ipv6(std::string_view text) {
    in6_addr address{};
    return parse(AF_INET6, text, &address);
}

bool is_network(std::string_view text) {
    return Cidr::parse(text) || (is_ipv6(address_of(text)) && prefix_of(text, 128));
}

std::optional<Cidr> Cidr::parse(std::string_view text) {
    const auto address = parse_ipv4(address_of(text));
    const auto prefix = prefix_of(text, 32);
    return address && prefix ? std::optional(Cidr{*address, *prefix}) : std::nullopt;
}

std::optional<Cidr> Cidr::parse_network(std::string_view text) {
    const auto cidr = parse(text);
    return cidr && cidr == cidr->network() ? cidr : std::nullopt;
}

Cidr Cidr::network() const {
    return {static_cast<std::uint32_t>(address - address % size()), prefix};
}

std::uint64_t Cidr::size() const {
    return std::uint64_t{1} << (32 - prefix);
}

std::optional<Cidr> Cidr::first_subnet_except(int length, const std::set<Cidr>& used) const {
    if (length < prefix || length > 32) {
        throw ValueError(format("{} has no /{} subnets", *this, length));
    }
    for (std::uint64_t offset = 0; offset < size(); offset += Cidr{0, length}.size()) {
        const Cidr subnet{static_cast<std::uint32_t>(network().address + offset), length};
        if (!used.contains(subnet)) {
            return subnet;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> Cidr::host_position() const {
    // The network's own address wraps round, to a position that no network has.
    const std::uint32_t position = address - network().address - reserved_at_each_end(*this);
    return host_at(position) ? std::optional(position) : std::nullopt;
}

std::optional<Cidr> Cidr::host_at(std::uint32_t position) const {
    const std::uint32_t reserved = reserved_at_each_end(*this);
    if (position >= size() - reserved - reserved) {
        return std::nullopt;
    }
    return Cidr{network().address + reserved + position, prefix};
}

std::string to_string(const Cidr& cidr) {
    return format("{}/{}", format_ipv4(cidr.address), cidr.prefix);
}

}  // namespace toolkit::ip
