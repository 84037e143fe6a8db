#include "toolkit/ip.hpp"

#include <string>

#include <arpa/inet.h>

#include "toolkit/text.hpp"

namespace toolkit::ip {
namespace {

bool parse(int family, std::string_view text, void* address) {
    return text.find('\0') == text.npos &&
           inet_pton(family, std::string(text).c_str(), address) == 1;
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    in_addr address{};
    return parse(AF_INET, text, &address) ? std::optional(ntohl(address.s_addr)) : std::nullopt;
}

bool is_ipv6(std::string_view text) {
    in6_addr address{};
    return parse(AF_INET6, text, &address);
}

bool is_network(std::string_view text) {
    const auto slash = text.find('/');
    const std::string_view address = text.substr(0, slash);
    const int bits = parse_ipv4(address) ? 32 : is_ipv6(address) ? 128 : 0;
    if (bits == 0 || slash == text.npos) {
        return bits != 0;
    }
    const auto prefix = text::parse_integer(text.substr(slash + 1));
    return prefix && text[slash + 1] != '-' && *prefix <= bits;
}

}  // namespace toolkit::ip
