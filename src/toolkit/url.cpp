#include "toolkit/url.hpp"

#include <charconv>

#include "toolkit/errors.hpp"
#include "toolkit/format.hpp"
#include "toolkit/ip.hpp"
#include "toolkit/text.hpp"

namespace toolkit::url {
namespace {

constexpr std::string_view unreserved =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

}  // namespace

std::string encode(std::string_view text) {
    std::string encoded;
    for (const char character : text) {
        if (unreserved.find(character) != unreserved.npos) {
            encoded += character;
        } else {
            encoded += format("%{:02X}", static_cast<unsigned char>(character));
        }
    }
    return encoded;
}

std::optional<std::string> decode(std::string_view text) {
    std::string decoded;
    for (auto at = text.find('%'); at != text.npos; at = text.find('%')) {
        const std::string_view digits = text.substr(at + 1, 2);
        unsigned char byte = 0;
        if (digits.size() != 2 ||
            std::from_chars(digits.begin(), digits.end(), byte, 16).ptr != digits.end()) {
            return std::nullopt;
        }
        decoded.append(text.substr(0, at)) += static_cast<char>(byte);
        text.remove_prefix(at + 3);
    }
    return decoded.append(text);
}

std::string segment(std::string_view value) {
    if (value.empty() || value == "." || value == "..") {
        throw ValueError(format("{} is not a valid identifier.", text::quote(value)));
    }
    return encode(value);
}

std::string query_string(const Query& query) {
    std::string joined;
    for (const auto& [name, value] : query) {
        joined += format("{}{}={}", joined.empty() ? '?' : '&', encode(name), encode(value));
    }
    return joined;
}

std::string authority(std::string_view host, std::int64_t port) {
    if (ip::is_ipv6(host)) {
        return format("[{}]:{}", host, port);
    }
    if (host.empty() || host.find_first_not_of(unreserved) != host.npos) {
        throw ValueError(format("{} is not a valid host.", text::quote(host)));
    }
    return format("{}:{}", host, port);
}

}  // namespace toolkit::url
