#include "kestro_dravik/agent/server/discovery.hpp"
#include "kestro_dravik/agent/server/hosts.hpp"
#include "kestro_dravik/agent/server/lvm_locks.hpp"
#include "kestro_dravik/agent/server/mappings.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/volume_backends/manager.hpp"
#include "support/database.hpp"
#include "support/fake_cloud.hpp"
#include "support/log_capture.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::agent {
namespace {

using namespace node;
using namespace volume_backends;
using namespace testing;
using support::Raises;

class AgentOperations : public support::DatabaseTest {
protected:
    Json devices_of(const Node& owner) const {
        Json devices = Json::array();
        for (const Device& device :
             DeviceManager::get_many({.filters = col(&Device::node_id) == owner.id})) {
            devices.push_back({device.index, device.type_code, device.type, device.model,
                               device.memory, device.extra.value()});
        }
        return devices;
    }

    support::LogCapture log;
    const Node node = NodeManager::create({.name = "node-1"});
};

TEST_F(AgentOperations, AMappingTakesTheFirstFreeSubnetAndKeepsItsPlace) {
    struct Case {
        std::vector<std::string> stored;
        int prefix;
        std::string iface;
        std::string outcome;
    };
    const Case cases[] = {
        {{}, 24, "192.168.1.15/24", "10.10.0.15/24"},
        {{"10.10.0.99/24"}, 24, "192.168.1.15/24", "10.10.1.15/24"},
        {{"10.10.0.99/16"}, 24, "192.168.1.15/24", "10.10.0.15/24"},
        {{"10.10.0.1/26"}, 26, "192.168.1.138/25", "10.10.0.74/26"},
        {{"10.10.0.5/24", "10.10.1.5/24"}, 24, "192.168.1.10/24", "10.20.0.10/24"},
        {{"10.10.0.5/24", "10.10.1.5/24", "10.20.0.7/24"},
         24,
         "192.168.1.10/24",
         "No free /24 networks left within available networks"},
        {{}, 26, "192.168.1.63/24", "10.10.0.0/26 is too small for the place of 192.168.1.63/24"},
        {{}, 24, "192.168.1.255/24", "192.168.1.255/24 is no host of its network"},
        {{}, 24, "eth0", "'eth0' is no IPv4 interface address"},
        {{}, 22, "192.168.1.15/24", "10.10.0.0/23 has no /22 subnets"},
    };
    settings.SDN_NETWORKS = {"10.10.0.0/23", "10.20.0.0/24"};
    const Network network = NetworkManager::create({});

    for (const auto& [stored, prefix, iface, outcome] : cases) {
        NetworkAddressManager::drop();
        for (const std::string& address : stored) {
            NetworkAddressManager::create(
                {.host_id = node.id, .network_id = network.id, .address = address});
        }
        settings.SDN_NETWORLS_PREFIX = prefix;
        try {
            EXPECT_EQ(assign_address(iface), outcome);
        } catch (const ValueError& error) {
            EXPECT_EQ(error.what(), outcome);
        }
    }
}

TEST_F(AgentOperations, SelfDiscoveryHandsOutEveryAddressOnce) {
    settings.SDN_SELFDISCOVERY_NETWORKS = {"169.254.10.0/31", "169.254.10.1/32", "169.254.20.8/32"};

    EXPECT_THAT(discover_self("a"), Pair(1, "169.254.10.0"));
    EXPECT_THAT(discover_self("b"), Pair(2, "169.254.10.1"));
    EXPECT_THAT(discover_self("c"), Pair(3, "169.254.20.8"));
    EXPECT_THAT([] { discover_self("d"); },
                Raises<ValueError>("No free address found within available networks"));
    EXPECT_THAT(discover_self("b"), Pair(2, "169.254.10.1"));
}

TEST_F(AgentOperations, PingGivesTheNodesMetadataAndStoragesOrTheDefaults) {
    for (const auto& [key, value] : {std::pair{"ssh_enabled", "yes"},
                                     {"ksosafe_enabled", "no"},
                                     {"snmp_enabled", "true"},
                                     {"cpu_emulation_mode", "custom"},
                                     {"cpu_model", "EPYC"},
                                     {"dcc_enabled", "false"}}) {
        NodeMetadataManager::create({.node_id = node.id, .key = key, .value = value});
    }
    const auto storage =
        AvailabilityStorageManager::create({.name = "a", .compute_path = "/mnt/a"});
    AvailabilityStorageManager::create({.name = "b", .compute_path = "/mnt/b"});
    NodeAvailabilityStorageManager::create({node.id, storage.id});
    settings.EXTRA_AVAILABILITY_CHECK.CHECK_ENABLED = true;

    EXPECT_EQ(ping("node-1"), Json::parse(R"({"host": "node-1", "ssh": "yes", "ksosafe": "no",
        "snmp": "true", "cpu_mode": "custom", "cpu_model": "EPYC", "dcc": false,
        "storages": ["/mnt/a"]})"));
    EXPECT_EQ(ping("stranger"), Json::parse(R"({"host": "stranger", "ssh": null, "ksosafe": null,
        "snmp": false, "cpu_mode": null, "cpu_model": null, "dcc": true, "storages": []})"));
}

TEST_F(AgentOperations, AHardwareReportReplacesTheNodesDevicesWhollyOrNotAtAll) {
    const Node other = NodeManager::create({.name = "node-2"});
    const Json old = Json::parse(R"({"index": 9, "type_code": "0100", "type": "disk"})");
    update_hwinfo("node-1", Json::array({old}));
    update_hwinfo("node-2", Json::array({old}));

    update_hwinfo("node-1", Json::parse(R"([
        {"index": 0, "type_code": "0300", "type": "gpu", "model": "G", "memory": 16,
         "metadata": {"slot": 3}, "node_id": 2},
        {"index": 1, "type_code": "0200", "type": "nic", "metadata": null}])"));
    for (const Json& no_list : {Json::array(), Json(), old}) {
        update_hwinfo("node-1", no_list);
    }
    for (const char* bad :
         {R"({"type_code": "1", "type": "t"})", R"({"index": 1, "type": "t"})", "7"}) {
        EXPECT_THROW(update_hwinfo("node-1", Json::array({old, Json::parse(bad)})), ValueError)
            << bad;
    }
    update_hwinfo("stranger", Json::array({old}));

    EXPECT_EQ(devices_of(node), Json::parse(R"([[0, "0300", "gpu", "G", 16, {"slot": 3}],
                                                [1, "0200", "nic", null, null, {}]])"));
    EXPECT_EQ(devices_of(other).size(), 1);
    EXPECT_THAT(log.errors(), ElementsAre("Node with hostname stranger is not found."));
}

TEST_F(AgentOperations, LvmLocksCoverTheLvmVolumesOfTheHostsServersOrFail) {
    const auto add_backend = [](const char* name, const char* protocol, const char* group,
                                bool thin, const char* lvs) {
        VolumeBackendManager::create({.volume_backend_name = name,
                                      .host = "store",
                                      .vg_name = group,
                                      .protocol = protocol,
                                      .logical_volumes = Json::parse(lvs),
                                      .thin_enabled = thin});
    };
    add_backend("thin", "lvm", "thin-vg", true,
                R"([{"lv_name": "volume-a-1"}, {"lv_name": "volume-m-2"}])");
    add_backend("b", "lvm", "vg", false,
                R"([{"lv_name": "volume-shared"}, {"lv_name": "volume-left"}])");
    add_backend("iscsi", "iSCSI", "vg", false, R"([{"lv_name": "volume-remote"}])");
    support::FakeCloud cloud(settings);
    const auto admin = kestro_client::Session::for_admin(settings);
    const std::string server =
        cloud.add_server({.host = "node-1",
                          .volumes_attached = {"shared", "remote", "left", "a-1", "rbd", "moved"}});
    cloud.add_server({.host = "node-2", .volumes_attached = {"shared"}});
    const kestro_client::VolumeAttachment here{.server_id = server};
    const kestro_client::VolumeAttachment there{.host_name = "node-2"};
    cloud.change([&](auto& world) {
        world.pools = {{.name = "store@ceph#p", .storage_protocol = "rbd"},
                       {.name = "store@b#p", .storage_protocol = "LVM"}};
        world.volumes = {
            {.id = "rbd", .host = "store@ceph#p", .attachments = {here}},
            {.id = "a-1", .host = "store@thin#p", .attachments = {here}},
            {.id = "shared", .host = "store@b#p", .attachments = {there, here}},
            {.id = "remote", .host = "store@iscsi#p", .attachments = {here}},
            {.id = "left", .host = "store@b#p", .attachments = {there}},
            {.id = "moved", .host = "store@thin#p", .name_id = "m-2", .attachments = {here}}};
    });

    EXPECT_THAT(get_lvm_locks(admin, "node-1"),
                ElementsAre(Pair("/dev/mapper/vg-volume--shared", false),
                            Pair("/dev/mapper/thin--vg-pool--volume--a--1", true),
                            Pair("/dev/mapper/thin--vg-volume--a--1", true),
                            Pair("/dev/mapper/thin--vg-pool--volume--m--2", true),
                            Pair("/dev/mapper/thin--vg-volume--m--2", true)));

    // A list with a gap would leave a volume unguarded.
    const std::pair<kestro_client::Volume, std::string> gaps[] = {
        {{.id = "new", .host = "store@b#p"},
         "No volume backend store@b lists volume-new, the logical volume of volume new."},
        {{.id = "new", .host = "elsewhere@b#p"},
         "No volume backend elsewhere@b lists volume-new, the logical volume of volume new."},
        // Another back end of the host lists it.
        {{.id = "x-1", .host = "store@b#p", .name_id = "a-1"},
         "No volume backend store@b lists volume-a-1, the logical volume of volume x-1."},
        {{.id = "a-2", .host = "store@b#p", .name_id = "a-3"},
         "No volume backend store@b lists volume-a-3, the logical volume of volume a-2."}};
    for (const auto& [volume, error] : gaps) {
        cloud.change([&](auto& world) {
            world.volumes.back() = volume;
            world.servers.front().volumes_attached.back() = volume.id;
        });
        EXPECT_THAT([&] { get_lvm_locks(admin, "node-1"); }, Raises<NoResultFound>(error));
    }
    cloud.change([](auto& world) { world.volumes.pop_back(); });
    EXPECT_THAT([&] { get_lvm_locks(admin, "node-1"); },
                Raises<NoResultFound>(HasSubstr("is not listed")));
}

}  // namespace
}  // namespace kestro_dravik::agent
