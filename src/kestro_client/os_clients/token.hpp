// An identity token, with what the identity service says about it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_client/common.hpp"
#include "toolkit/http.hpp"

namespace kestro_client {

inline constexpr const char* AUTH_TOKEN_HEADER = "X-Auth-Token";
inline constexpr const char* SUBJECT_TOKEN_HEADER = "X-Subject-Token";

struct Endpoint {
    std::string service_type;
    std::string interface;
    std::optional<std::string> region;
    std::string url;
};

struct TokenInfo {
    Secret auth_token;
    std::string user_id;
    std::string user_name;
    std::optional<std::string> project_id;
    std::optional<std::string> trust_id;
    std::vector<std::string> roles;  // Their names.
    clock::Time issued_at;
    clock::Time expires_at;
    std::vector<Endpoint> catalog;
};

// Reads the answer that issues or validates a token. Throws KeystoneClientErr.
TokenInfo read_token(const toolkit::http::Response& answer);

}  // namespace kestro_client
