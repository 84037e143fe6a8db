#include "kestro_dravik/node/controller_form.hpp"
#include "support/broker.hpp"
#include "support/database.hpp"
#include "support/lab_cloud.hpp"
#include "support/nodes.hpp"
#include "support/power_devices.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::node {
namespace {

using testing::ElementsAre;

class NodeInTheLab : public support::DatabaseTest {};

TEST_F(NodeInTheLab, LivesFromItsCreationToItsDeletion) {
    settings.use_lab_keystone();
    const support::Notifications notifications(settings);
    support::LabCloud cloud;
    auto bmc = support::LabDevice::bmc(1);
    const Node node = support::make_linked_node(
        "node-1", bmc.control, 1, {.hypervisor_id = cloud.nova.hypervisors.find("node-1").id});

    EXPECT_EQ(NodeManager::power_on(node, "operator"), POWER_ON);
    EXPECT_EQ(bmc.state(1), POWER_ON);

    const std::string server = cloud.boot_server("node-1");
    NodeManager::update_one(node, {set(&Node::controller_id, text::to_upper(server))});
    EXPECT_EQ(NodeManager::power_off(node, "operator"), std::nullopt);
    EXPECT_EQ(bmc.state(1), POWER_ON);
    settings.HOST_ATTACH_NETWORK_TAG = cloud.tag_lab_network();
    EXPECT_EQ(
        to_dict_with_controller(NodeManager::get_instance(node.id), NodeManager::get_nova_client())
            .at("controller_ip"),
        kestro_client::get_server_ip(cloud.nova.servers.get(server)));

    NodeManager::update_one(node, {set(&Node::controller_id, std::nullopt)});
    NodeManager::set_reserved(node);
    NodeManager::shut_down_reserved_nodes();
    EXPECT_EQ(bmc.state(1), POWER_OFF);

    EXPECT_EQ(NodeManager::start_up_reserved_node(support::make_node("failed")).value().id,
              node.id);
    EXPECT_EQ(bmc.state(1), POWER_ON);
    EXPECT_THAT(support::history_of(node), ElementsAre("power_on", "power_off", "power_on"));
    EXPECT_THAT(support::journal(), ElementsAre("node-1 dravik.power_off", "node-1 dravik.power_on",
                                                "node-1 dravik.move_from_reserve"));

    NodeManager::remove(node);
    EXPECT_EQ(notifications.take().at(0).at("payload").at("object").at("id"), node.id);
}

}  // namespace
}  // namespace kestro_dravik::node
