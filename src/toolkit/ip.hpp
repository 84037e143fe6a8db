// IP addresses and networks in their usual written forms. Leading zeros and blanks are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace toolkit::ip {

// A dotted quad, as a number in host order.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

bool is_ipv6(std::string_view text);

// An address of either version, alone or followed by "/" and a prefix length.
bool is_network(std::string_view text);

}  // namespace toolkit::ip
