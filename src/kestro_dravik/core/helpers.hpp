// Small things that the services share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestro_dravik {

// Templates for `_`, filled with the error.
inline constexpr std::string_view DB_CONNECT_MSG = "Could not connect to database: {0}.";
inline constexpr std::string_view KEYSTONE_CONNECT_MSG =
    "Could not connect to Keystone service: {0}.";
inline constexpr std::string_view NOVA_CONNECT_MSG = "Could not connect to Nova service: {0}.";
inline constexpr std::string_view CINDER_CONNECT_MSG = "Could not connect to Cinder service: {0}.";

std::string_view get_version();

// Whether it is a dotted quad; null is not.
bool is_ipv4_address(const std::optional<std::string>& ip_addr);

}  // namespace kestro_dravik
