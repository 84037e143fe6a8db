#include "kestro_client/os_clients/keystone_client.hpp"

#include "toolkit/json.hpp"

namespace kestro_client {
namespace {

Project to_project(const Json& project) {
    return {.id = project.at("id"),
            .name = project.at("name"),
            .domain_id = toolkit::text_member(project, "domain_id"),
            .attributes = text_members(project)};
}

Domain to_domain(const Json& domain) {
    return {.id = domain.at("id"), .name = domain.at("name")};
}

}  // namespace

KeystoneClient::KeystoneClient(const Session& identity)
    : session(identity),
      tokens{{identity, IDENTITY}},
      projects{tokens.service},
      domains{tokens.service} {}

std::optional<TokenInfo> KeystoneClient::Tokens::validate(const Secret& token) const {
    if (token.empty()) {
        return std::nullopt;
    }
    // First, so that a 404 of our own login is never taken for the verdict on the token.
    service.session().token();
    try {
        return read_token(service.session().send(IDENTITY, "GET", "/auth/tokens", nullptr,
                                                 {{SUBJECT_TOKEN_HEADER, token.reveal()}}));
    } catch (const NotFound<KeystoneClientErr>&) {
        return std::nullopt;
    }
}

std::vector<Project> KeystoneClient::Projects::list() const {
    return service.list("/projects", "projects", to_project);
}

std::vector<Project> KeystoneClient::Projects::list_of_user(const std::string& user_id) const {
    return service.list(path_of("/users", user_id) + "/projects", "projects", to_project);
}

Project KeystoneClient::Projects::get(const std::string& id) const {
    return service.get(path_of("/projects", id), "project", to_project);
}

void KeystoneClient::Projects::update(const std::string& id, const Metadata& attributes) const {
    service.send("PATCH", path_of("/projects", id), "project", attributes);
}

std::vector<Domain> KeystoneClient::Domains::list() const {
    return service.list("/domains", "domains", to_domain);
}

KeystoneClient get_keystone_client(const Settings& settings, const Credentials& credentials) {
    const Session session = Session::with_password(settings, credentials);
    session.token();
    return KeystoneClient(session);
}

KeystoneClient get_admin_keystone_client(const Settings& settings) {
    return KeystoneClient(Session::for_admin(settings));
}

}  // namespace kestro_client
