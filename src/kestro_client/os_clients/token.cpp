#include "kestro_client/os_clients/token.hpp"

#include "kestro_client/os_clients/exchange.hpp"
#include "toolkit/json.hpp"

namespace kestro_client {
namespace {

using toolkit::member;
using toolkit::text_member;

std::vector<std::string> to_roles(const Json& roles) {
    std::vector<std::string> names;
    for (const Json& role : roles) {
        names.push_back(role.at("name"));
    }
    return names;
}

std::vector<Endpoint> to_catalog(const Json& services) {
    std::vector<Endpoint> catalog;
    for (const Json& service : services) {
        for (const Json& endpoint : member(service, "endpoints")) {
            catalog.push_back({.service_type = service.at("type"),
                               .interface = endpoint.at("interface"),
                               .region = text_member(endpoint, "region_id"),
                               .url = endpoint.at("url")});
        }
    }
    return catalog;
}

}  // namespace

TokenInfo read_token(const toolkit::http::Response& answer) {
    const auto required = [&](auto value) {
        return value ? *value : throw KeystoneClientErr("The token is incomplete", answer.status);
    };
    TokenInfo info;
    read_answer(IDENTITY, answer, [&](const Json& body) {
        const Json& token = body.at("token");
        const auto time = [&](const char* name) {
            return required(clock::parse_iso(token.at(name).get<std::string>()));
        };
        info = {.auth_token = required(answer.headers.get(SUBJECT_TOKEN_HEADER)),
                .user_id = token.at("user").at("id"),
                .user_name = token.at("user").at("name"),
                .project_id = text_member(member(token, "project"), "id"),
                .trust_id = text_member(member(token, "OS-TRUST:trust"), "id"),
                .roles = to_roles(member(token, "roles")),
                .issued_at = time("issued_at"),
                .expires_at = time("expires_at"),
                .catalog = to_catalog(member(token, "catalog"))};
    });
    return info;
}

}  // namespace kestro_client
