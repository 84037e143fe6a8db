// The client of the identity service. It throws KeystoneClientErr.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_client/os_clients/service.hpp"

namespace kestro_client {

struct Project {
    std::string id;
    std::string name;
    std::optional<std::string> domain_id;
    Metadata attributes;  // All that are texts, the extra ones among them.
};

struct Domain {
    std::string id;
    std::string name;
};

struct KeystoneClient {
    struct Tokens {
        // No value for a token that is unknown, expired or revoked.
        std::optional<TokenInfo> validate(const Secret& token) const;

        Service service;
    };

    struct Projects {
        std::vector<Project> list() const;
        std::vector<Project> list_of_user(const std::string& user_id) const;
        Project get(const std::string& id) const;

        // Attributes that are not named keep their values.
        void update(const std::string& id, const Metadata& attributes) const;

        Service service;
    };

    struct Domains {
        std::vector<Domain> list() const;

        Service service;
    };

    explicit KeystoneClient(const Session& identity);

    Session session;
    Tokens tokens;
    Projects projects;
    Domains domains;
};

// Unlike the other factories it logs in at once, to try the credentials.
KeystoneClient get_keystone_client(const Settings& settings, const Credentials& credentials);

KeystoneClient get_admin_keystone_client(const Settings& settings);

}  // namespace kestro_client
