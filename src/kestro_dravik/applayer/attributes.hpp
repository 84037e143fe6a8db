// The forms in which a project of the identity service carries the address of its application-layer
// service and the credentials for it. A missing or malformed key is a
// kestro_client::EncryptionError.
#pragma once

#include <string>
#include <string_view>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::applayer {

inline constexpr const char* URL_ATTRIBUTE = "applayer_url";
inline constexpr const char* AUTH_ATTRIBUTE = "applayer_auth";

struct Auth {
    std::string username;
    Secret password;
};

// Scheme, host and port, and nothing else. Throws ValueError for an address without a host or with
// an unmatched bracket.
std::string format_url(std::string_view url);

// The user name and the encrypted password, in base64. Throws ValueError for a name with a colon.
std::string dump_auth(const Auth& auth, const Secret& key);

// Throws ValueError for what dump_auth did not write under this key.
Auth load_auth(std::string_view stored, const Secret& key);

}  // namespace kestro_dravik::applayer
