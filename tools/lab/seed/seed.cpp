// Stocks a new database for the lab: a node for each of its hypervisors, each linked to the BMC
// that is wired to it, and the last of them the reserve. It switches the others on, and so boots
// their hosts. Run it once, with the variables of `devices env` and KESTRO_CONFIG_DIR set.
#include <cstdlib>
#include <iostream>

#include "kestro_dravik/cmd/launcher.hpp"
#include "kestro_dravik/log.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/power_control/manager.hpp"
#include "kestro_dravik/workers/nodes_sync/sync.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik {
namespace {

using node::NodeManager;

std::string variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(name + " is not set: run `eval \"$(tools/lab/devices env)\"`");
    }
    return value;
}

// The lab's hosts are "node-1" to "node-3", as are their BMCs.
std::string bmc_port_of(const Node& node) {
    return variable("LAB_IPMI_PORT_" + node.name.value().substr(node.name->rfind('-') + 1));
}

PowerControl bmc_of(const Node& node) {
    PowerControl control;
    control.title = format("BMC of {}", node.name);
    control.control_type = "SupermicroRackDevice";
    control.protocol_type = "ipmi";
    control.host = variable("LAB_DEVICE_HOST");
    control.port_number = std::stoll(bmc_port_of(node));
    control.login = variable("LAB_DEVICE_USER");
    control.password = variable("LAB_DEVICE_PASSWORD");
    return power_control::PowerControlManager::create(control);
}

int seed(cmd::Arguments arguments) {
    if (!arguments.empty()) {
        std::cerr << "usage: lab-seed\n";
        return EXIT_FAILURE;
    }
    setup_logging();
    workers::nodes_sync::Listings listings;
    workers::nodes_sync::sync(kestro_client::get_admin_nova_client(CONF()), listings);
    std::vector<Node> nodes = NodeManager::get_many({.order_by = col(&Node::name).asc()});
    if (nodes.empty() || nodes.size() > 3) {
        throw std::runtime_error(format("The lab has {} hypervisors, not 1 to 3", nodes.size()));
    }
    const std::string user_name = toolkit::process::login_name();
    for (const Node& node : nodes) {
        node::DraviksManager::create(node, bmc_of(node), {.port = "1"});
        if (&node == &nodes.back()) {
            // Through us, so that the tracker knows that it is off on purpose.
            if (!NodeManager::power_off(node, user_name)) {
                throw std::runtime_error(format("{} could not be switched off", node.name));
            }
            NodeManager::set_reserved(node);
        } else if (!NodeManager::power_on(node, user_name)) {
            throw std::runtime_error(format("{} could not be switched on", node.name));
        }
        std::cout << format("{} is linked to its BMC at port {}{}\n", node.name, bmc_port_of(node),
                            &node == &nodes.back() ? ", and is the reserve" : "");
    }
    return EXIT_SUCCESS;
}

}  // namespace
}  // namespace kestro_dravik

int main(int argc, char** argv) {
    return kestro_dravik::cmd::run_program(argc, argv, kestro_dravik::seed);
}
