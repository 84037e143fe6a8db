#include "kestro_dravik/helpers.hpp"

#include "kestro_client/os_clients/keystone_client.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik {
namespace {

using kestro_client::Credentials;
using kestro_client::KeystoneClient;
using kestro_client::KeystoneClientErr;
using kestro_client::Project;

constexpr Logger logger{"kestro_dravik.core.helpers"};

std::optional<KeystoneClient> log_in(const Credentials& credentials) {
    try {
        return kestro_client::get_keystone_client(CONF(), credentials);
    } catch (const KeystoneClientErr& error) {
        if (error.is_outage()) {
            throw;
        }
        logger.error("Failed to get Keystone client: {0}", error);
        return std::nullopt;
    }
}

// A user who administers only a domain must ask in its scope; `client` then becomes that one.
std::vector<Project> list_projects(KeystoneClient& client, Credentials credentials) {
    try {
        return client.projects.list();
    } catch (const kestro_client::Forbidden<KeystoneClientErr>&) {
        credentials.domain = credentials.project_domain_name;
    }
    const auto in_domain = log_in(credentials);
    if (!in_domain) {
        return {};
    }
    client = *in_domain;
    return client.projects.list();
}

}  // namespace

std::map<std::string, ProjectNames> get_keystone_projects() {
    const Credentials credentials = kestro_client::admin_credentials(CONF());
    auto client = log_in(credentials);
    if (!client) {
        return {};
    }
    const std::vector<Project> projects = list_projects(*client, credentials);
    std::map<std::optional<std::string>, std::string> domain_names;
    for (const auto& domain : client->domains.list()) {
        domain_names[domain.id] = domain.name;
    }
    std::map<std::string, ProjectNames> names;
    for (const Project& project : projects) {
        names[project.id] = {project.name, domain_names[project.domain_id]};
    }
    return names;
}

std::optional<std::string> get_server_ip_by_tag(const kestro_client::NeutronClient& neutron_client,
                                                const kestro_client::Server& server,
                                                const std::string& tag) {
    if (tag.empty()) {
        return get_server_ip(server);
    }
    std::string last;
    for (const auto& network : neutron_client.list_networks(tag)) {
        for (const auto& address : server.addresses) {
            if (address.network != network.name) {
                continue;
            }
            if (address.is_floating && !address.addr.empty()) {
                return address.addr;
            }
            last = address.addr;
        }
    }
    return last.empty() ? get_server_ip(server) : last;
}

std::optional<std::string> get_host_from_volume_obj(const kestro_client::Volume& volume) {
    if (!volume.host || volume.host->empty()) {
        return std::nullopt;
    }
    return volume.host->substr(0, volume.host->find('@'));
}

}  // namespace kestro_dravik
