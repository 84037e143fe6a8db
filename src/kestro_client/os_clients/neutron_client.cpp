#include "kestro_client/os_clients/neutron_client.hpp"

#include "toolkit/json.hpp"

namespace kestro_client {
namespace {

constexpr ServiceKind NETWORKING{"network", "/v2.0", "", make_error<NeutronClientErr>};

Network to_network(const Json& network) {
    return {.id = network.at("id"), .name = network.at("name")};
}

}  // namespace

NeutronClient::NeutronClient(const Session& session) : service(session, NETWORKING) {}

std::vector<Network> NeutronClient::list_networks(const std::string& tags) const {
    return service.list("/networks", "networks", to_network, {{"tags", tags}});
}

NeutronClient get_admin_neutron_client(const Settings& settings) {
    return NeutronClient(Session::for_admin(settings));
}

}  // namespace kestro_client
