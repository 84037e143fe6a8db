// Answers drawn from the records of the cloud. The errors of its clients pass through.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "kestro_client/os_clients/cinder_client.hpp"
#include "kestro_client/os_clients/neutron_client.hpp"
#include "kestro_client/os_clients/nova_client.hpp"

namespace kestro_dravik {

struct ProjectNames {
    std::string project_name;
    std::string project_domain_name;  // Empty if the domain is not listed.

    friend bool operator==(const ProjectNames&, const ProjectNames&) = default;
};

// All projects that the service user may list, by id. None, and an error in the log, if that user
// is not let in.
std::map<std::string, ProjectNames> get_keystone_projects();

// On the networks that carry the tag, the server's first floating address or else its last one.
// Without a tag or an address there, its default address.
std::optional<std::string> get_server_ip_by_tag(const kestro_client::NeutronClient& neutron_client,
                                                const kestro_client::Server& server,
                                                const std::string& tag);

// The host that serves the volume.
std::optional<std::string> get_host_from_volume_obj(const kestro_client::Volume& volume);

}  // namespace kestro_dravik
