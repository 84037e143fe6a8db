#include "kestro_dravik/workers/nodes_sync/sync.hpp"
#include "support/database.hpp"
#include "support/environment.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_cloud.hpp"
#include "support/log_capture.hpp"
#include "support/nodes.hpp"
#include "support/peers.hpp"
#include "support/power_devices.hpp"
#include "support/queued_tasks.hpp"
#include "support/testing.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::workers::nodes_sync {
namespace {

using node::NodeManager;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// Each as "name hypervisor-id MAC addresses...".
std::vector<std::string> inventory() {
    std::vector<std::string> lines;
    for (const Node& node : NodeManager::get_many()) {
        lines.push_back(format("{} {} {}", node.name, node.hypervisor_id, node.mac_address));
        for (const IpAddress& address :
             node::IPAddressesManager::get_many({.filters = col(&IpAddress::node_id) == node.id})) {
            lines.back() += " " + address.ip_address;
        }
    }
    return lines;
}

struct NodeSyncer : support::DatabaseTest {
    NodeSyncer() {
        settings.DHCP_LEASES_FILEPATHS = {
            folder.write("leases", "lease 10.0.0.1 { hardware ethernet 52:54:00:00:00:01; }")};
        settings.MISSING_HYPERVISOR_GRACE = Seconds(0);  // Deleted as soon as it is missing.
    }

    void sync() { nodes_sync::sync(kestro_client::get_admin_nova_client(settings), listings); }

    Listings listings;

    const support::LogCapture log;
    const support::TemporaryFolder folder;
    support::FakeCloud cloud{settings};
    const support::QueuedTasks queued{settings};
    const support::Notifications notifications{settings};
    PowerControl dead_module =
        support::power_control_of("ET7067", "modbus", support::unused_port());
};

TEST_F(NodeSyncer, CreatesTakesOverAndDeletesAndThenWritesNothing) {
    const Node gone = support::make_linked_node("gone", dead_module, 1, {.hypervisor_id = "h0"});
    PowerControlHistory off;
    off.node_id = gone.id;
    off.action = POWER_OFF;
    node::PowerControlHistoryManager::create(off);
    support::make_node("no-hypervisor");
    NodeManager::create({.name = "known", .mac_address = "52:54:00:00:00:02"}, {{"10.9.9.9"}});
    cloud.add_host({.name = "new", .id = "h1", .ip = "10.0.0.1"});
    cloud.add_host({.name = "known", .id = "h2", .ip = "10.0.0.2"});
    cloud.add_host({.name = "no-address", .id = "h3", .ip = ""});
    cloud.add_server({.id = "s1", .host = "known"});

    sync();
    const auto writes = get_db_engine()->write_count();
    sync();
    update_power_states();

    EXPECT_THAT(inventory(),
                ElementsAre("no-hypervisor None None", "known h2 52:54:00:00:00:02 10.0.0.2",
                            "new h1 52:54:00:00:00:01 10.0.0.1", "no-address h3 None"));
    EXPECT_EQ(queued.take(), Json::parse(R"([
        ["kestro_dravik.workers.nova_listener.tasks.update_server_metadata", ["s1"], {}]])"));
    EXPECT_EQ(notifications.take().size(), 1);
    EXPECT_EQ(get_db_engine()->write_count(), writes);
    EXPECT_THAT(log.errors(), IsEmpty());
    EXPECT_THAT(log.infos(),
                testing::Contains(format(
                    "Deleted the node gone ({}), whose hypervisor h0 the compute service has not "
                    "listed for 0 s, with its 1 links to power devices and 1 entries of power "
                    "history, and its addresses, metadata, hardware and storage assignments.",
                    gone.id)));
}

TEST_F(NodeSyncer, StoresTheTrueMacBesideAHostnameThatHoldsALease) {
    settings.DHCP_LEASES_FILEPATHS = {folder.write("forged", R"(
        lease 10.0.0.2 { hardware ethernet 52:54:00:00:00:02; }
        lease 10.0.0.99 {
          hardware ethernet 52:54:00:00:00:99;
          client-hostname "x lease 10.0.0.2 { hardware ethernet 52:54:00:00:00:03; }";
        })")};
    cloud.add_host({.name = "node-2", .id = "h2", .ip = "10.0.0.2"});

    sync();

    EXPECT_THAT(inventory(), ElementsAre("node-2 h2 52:54:00:00:00:02 10.0.0.2"));
}

TEST_F(NodeSyncer, KeepsANodeAndItsLinksWhenItsHypervisorChangesId) {
    const Node node = support::make_linked_node("a", dead_module, 1, {.hypervisor_id = "old"});
    support::make_node("b", {.hypervisor_id = "older"});
    cloud.add_host({.name = "a", .id = "new"});
    cloud.add_host({.name = "b", .id = std::string(300, 'x')});

    sync();

    EXPECT_THAT(inventory(), ElementsAre("a new None 127.0.0.1", "b older None"));
    EXPECT_TRUE(NodeManager::find_default_node_device(node));
    EXPECT_THAT(log.errors(), ElementsAre(StartsWith("Could not store node b: ")));
}

// "b" keeps its id, and "a" has a new one, as libvirt gives a host that is renamed: its node is
// found by the host of its compute service, though the grace of the old one is over at once.
TEST_F(NodeSyncer, FollowsARenamedHypervisorByItsIdOrByItsComputeHost) {
    cloud.add_host({.name = "a", .id = "h1", .domain = ".lab.test"});
    cloud.add_host({.name = "b", .id = "h2"});
    cloud.add_host({.name = "c", .id = "h3"});
    const Node a = support::make_linked_node("a.lab.test", dead_module, 1,
                                             {.hypervisor_id = "h1", .is_reserved = true});
    const Node b = support::make_linked_node("b", dead_module, 2, {.hypervisor_id = "h2"});
    node::NodeMetadataManager::set_or_delete(a.id, "rack", "7");
    node::PowerControlHistoryManager::create({.node_id = a.id, .action = POWER_OFF});
    sync();

    cloud.change([](auto& world) {
        world.host("a").id = "h4";
        world.host("a").domain = ".new.test";
        world.host("b").domain = ".lab.test";
    });
    sync();
    sync();

    EXPECT_THAT(inventory(), ElementsAre("a.new.test h4 None 127.0.0.1", "b.lab.test h2 None",
                                         "c h3 None 127.0.0.1"));
    const Node followed = NodeManager::get_instance(a.id);
    EXPECT_TRUE(followed.is_reserved);
    EXPECT_TRUE(NodeManager::find_default_node_device(followed));
    EXPECT_TRUE(NodeManager::find_default_node_device(b));
    EXPECT_THAT(support::history_of(followed), ElementsAre("power_off"));
    EXPECT_EQ(node::NodeMetadataManager::get_one(col(&NodeMetadata::node_id) == a.id).value, "7");
    EXPECT_THAT(log.infos(),
                testing::IsSupersetOf(
                    {"Hypervisor h2 is renamed from b to b.lab.test: so is its node 2.",
                     "Hypervisor a.new.test (h4) of compute host a replaces a.lab.test (h1): its "
                     "node 1 follows it."}));
    EXPECT_THAT(log.warnings(), IsEmpty());
}

// As when a cell does not answer and the list leaves out its hosts.
TEST_F(NodeSyncer, DeletesANodeOnlyWhenItsHypervisorHasBeenMissingForTheGrace) {
    settings.MISSING_HYPERVISOR_GRACE = Seconds(600);
    support::FakeClock time;
    const Node back = support::make_linked_node("back", dead_module, 1, {.hypervisor_id = "h1"});
    support::make_node("gone", {.hypervisor_id = "h2"});
    cloud.add_host({.name = "back", .id = "h1", .is_orphan = true});
    const auto pass_after = [&](Seconds wait) {
        time.advance(wait);
        sync();
    };

    pass_after(Seconds(0));
    time.step(Seconds(3600));  // A step of the calendar counts for nothing.
    pass_after(Seconds(599));
    EXPECT_THAT(inventory(), ElementsAre("back h1 None", "gone h2 None"));
    cloud.change([](auto& world) { world.host("back").is_orphan = false; });
    pass_after(Seconds(1));
    cloud.change([](auto& world) { world.host("back").is_orphan = true; });
    pass_after(Seconds(1));

    EXPECT_THAT(inventory(), ElementsAre("back h1 None"));
    EXPECT_TRUE(NodeManager::find_default_node_device(back));
    EXPECT_THAT(
        log.warnings(),
        ElementsAre(HasSubstr("hypervisors back (h1), gone (h2). Their nodes are deleted "
                              "if it still does not after 600 s."),
                    HasSubstr("back (h1), gone (h2)"), HasSubstr("hypervisors back (h1).")));
}

TEST_F(NodeSyncer, GoesOnWithoutMacDiscoveryAndWithoutTheBroker) {
    const support::ScopedVariable no_commands("PATH", folder.path());
    settings.DHCP_LEASES_FILEPATHS = {};
    settings.RABBIT_QUEUES.PORT = support::unused_port();
    support::make_node("gone", {.hypervisor_id = "h0"});
    cloud.add_host({.name = "a", .id = "h1"});
    cloud.add_server({.host = "a"});

    sync();

    EXPECT_THAT(inventory(), ElementsAre("a h1 None 127.0.0.1"));
    EXPECT_THAT(log.errors(),
                testing::IsSupersetOf({StartsWith("Could not discover MAC addresses"),
                                       StartsWith("Could not queue the servers of node a")}));
}

TEST_F(NodeSyncer, AFailedListingDeletesNothingAndPowerStatesAreStillRefreshed) {
    support::make_linked_node("a", dead_module, 1, {.hypervisor_id = "h", .power_state = POWER_ON});
    cloud.fail("/identity", 503, 1);
    cloud.fail("/os-hypervisors", 503, 1);
    support::FakeClock time;
    std::vector<std::string> after_each_pass;
    time.on_sleep = [&](auto) {
        const auto node = NodeManager::find_first({});
        after_each_pass.push_back(node ? format("{}", node->power_state) : "deleted");
        if (!node) {
            throw toolkit::KeyboardInterrupt{};
        }
    };

    EXPECT_THROW(start_worker(), toolkit::KeyboardInterrupt);

    EXPECT_THAT(after_each_pass, ElementsAre("None", "None", "deleted"));
    EXPECT_THAT(time.sleeps(), testing::Each(settings.SYNC_NOVA_NODES_TIME.count()));
    EXPECT_THAT(log.errors(),
                testing::IsSupersetOf({StartsWith("Could not connect to Keystone service: "),
                                       StartsWith("Could not connect to Nova service: ")}));
}

}  // namespace
}  // namespace kestro_dravik::workers::nodes_sync
