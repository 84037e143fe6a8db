#include "kestro_dravik/node/controller_form.hpp"

#include "support/inventory_test.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::node {
namespace {

struct ControllerForm : support::InventoryTest {
    ControllerForm() {
        settings.HOST_ATTACH_NETWORK_TAG = "control";
        cloud.change([](auto& world) { world.networks = {{"inner", "control"}}; });
        const std::string id =
            cloud.add_server({.addresses = {{"outer", "192.0.2.1"}, {"inner", "10.0.0.7"}}});
        node = support::make_node("node-1", {.controller_id = text::to_upper(id),
                                             .controller_login = "root",
                                             .controller_password = "secret"});
    }

    Json form() const { return to_dict_with_controller(node, NodeManager::get_nova_client()); }

    Node node;
};

TEST_F(ControllerForm, AddsTheCredentialsAndTheTaggedAddress) {
    Json expected = node.to_dict();
    expected.update({{"controller_login", "root"},
                     {"controller_password", "secret"},
                     {"controller_ip", "10.0.0.7"}});
    EXPECT_EQ(form(), expected);

    node.controller_id.reset();
    EXPECT_EQ(form(), node.to_dict());
}

TEST_F(ControllerForm, DoesWithoutTheComputeServiceButNotWithoutNetworking) {
    cloud.fail("/network");
    EXPECT_THROW(form(), kestro_client::NeutronClientErr);

    cloud.fail("/compute", 404);
    const Json partial = form();
    EXPECT_TRUE(partial.contains("controller_login") && !partial.contains("controller_ip"));
    EXPECT_THAT(log.errors(),
                testing::ElementsAre(testing::StartsWith("Failed to get virtual controller ip: ")));
}

}  // namespace
}  // namespace kestro_dravik::node
