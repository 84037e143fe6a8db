#include "kestro_client/os_clients/cinder_client.hpp"
#include "kestro_client/os_clients/neutron_client.hpp"
#include "kestro_client/os_clients/nova_client.hpp"
#include "support/lab_cloud.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_client {
namespace {

using testing::Contains;
using testing::Field;
using testing::Not;
using testing::SizeIs;

struct LabClients : testing::Test {
    LabClients() { settings.use_lab_keystone(); }

    support::TestSettings settings;
    support::LabCloud lab;
};

TEST_F(LabClients, ReadHostsAndTheServersOfAllProjects) {
    const std::string id = lab.boot_server("node-2");
    const NovaClient nova = get_admin_nova_client(settings);
    const auto booted = Contains(Field(&Server::id, id));

    const Hypervisor host = nova.hypervisors.get(nova.hypervisors.find("node-2").id);
    EXPECT_TRUE(toolkit::uuid::normalize(host.id));
    EXPECT_EQ(std::tie(host.service_host, host.host_ip, host.state, host.status),
              std::tuple("node-2", "127.0.1.2", "up", "enabled"));
    EXPECT_EQ(nova.services.list({.host = "node-2"}).at(0).zone, "nova");

    EXPECT_THAT(nova.servers.list({.all_tenants = true, .status = "ACTIVE", .host = "node-2"}),
                booted);
    EXPECT_THAT(nova.servers.list({.all_tenants = true, .host = "node-"}), Not(booted));
    EXPECT_THAT(nova.servers.list(), Not(booted));

    nova.servers.set_metadata(id, {{"rack", "7"}});
    const Server server = nova.servers.get(id);
    EXPECT_EQ(server.metadata, (Metadata{{"rack", "7"}}));
    EXPECT_THAT(get_server_ip(server), testing::Optional(testing::StartsWith("192.0.2.")));
}

TEST_F(LabClients, FollowTheRealNextLinks) {
    const Service& compute = lab.nova.hypervisors.service;
    const Service::Parse<std::string> id_of = [](const Json& record) {
        return record.at("id").get<std::string>();
    };

    EXPECT_THAT(compute.list("/os-hypervisors/detail", "hypervisors", id_of, {{"limit", "1"}}),
                SizeIs(3));
}

TEST_F(LabClients, FindNetworksByTheirTags) {
    const std::string tag = lab.tag_lab_network();
    const NeutronClient neutron = get_admin_neutron_client(settings);

    EXPECT_THAT(neutron.list_networks(tag), testing::ElementsAre(Field(&Network::name, "lab")));
    EXPECT_THAT(neutron.list_networks(tag + ",untagged"), testing::IsEmpty());
}

TEST_F(LabClients, ReadPoolsAndKeepAVolumesMetadata) {
    const std::string id = lab.create_volume();
    const CinderClient cinder = get_cinder_client(Session::for_admin(settings));

    cinder.volumes.set_metadata(id, {{"kept", "1"}, {"lv_status", "mirroring"}});
    cinder.volumes.delete_metadata(id, "lv_status");

    const Volume volume = cinder.volumes.get(id);
    EXPECT_EQ(volume.metadata, (Metadata{{"kept", "1"}}));
    EXPECT_THAT(cinder.pools.list(),
                Contains(AllOf(Field(&Pool::name, volume.host.value()),
                               Field(&Pool::total_capacity_gb, testing::Ne(std::nullopt)))));
    EXPECT_THAT(cinder.volumes.list({.all_tenants = true}), Contains(Field(&Volume::id, id)));
    EXPECT_THROW(cinder.volumes.get(toolkit::uuid::generate()), NotFound<CinderClientErr>);
}

}  // namespace
}  // namespace kestro_client
