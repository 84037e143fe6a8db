// The client of the networking service. It throws NeutronClientErr, and KeystoneClientErr when it
// cannot get a token.
#pragma once

#include <string>
#include <vector>

#include "kestro_client/os_clients/service.hpp"

namespace kestro_client {

struct Network {
    std::string id;
    std::string name;
};

struct NeutronClient {
    explicit NeutronClient(const Session& session);

    // Those that carry all of the comma-separated tags.
    std::vector<Network> list_networks(const std::string& tags) const;

    Service service;
};

NeutronClient get_admin_neutron_client(const Settings& settings);

}  // namespace kestro_client
