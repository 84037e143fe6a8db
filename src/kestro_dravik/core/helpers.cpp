#include "kestro_dravik/core/helpers.hpp"

#include "toolkit/ip.hpp"

namespace kestro_dravik {

std::string_view get_version() {
    return PACKAGE_VERSION;
}

bool is_ipv4_address(const std::optional<std::string>& ip_addr) {
    return ip_addr && toolkit::ip::parse_ipv4(*ip_addr);
}

}  // namespace kestro_dravik
