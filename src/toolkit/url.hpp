// The parts of a URL, built so that no value can change what the URL addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit::url {

using Query = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes all but letters, digits and "-._~".
std::string encode(std::string_view text);

// No value if a "%" is not followed by two hexadecimal digits.
std::optional<std::string> decode(std::string_view text);

// A value as exactly one path segment. Throws ValueError for "", "." and "..".
std::string segment(std::string_view value);

// "?a=1&b=2", or nothing for an empty query.
std::string query_string(const Query& query);

// "host:port", with an IPv6 address in brackets. Throws ValueError if `host` is neither an address
// nor a name.
std::string authority(std::string_view host, std::int64_t port);

}  // namespace toolkit::url
