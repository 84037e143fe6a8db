#include <set>

#include "kestro_dravik/agent/util/client.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "support/broker.hpp"
#include "support/database.hpp"
#include "support/host_agent.hpp"
#include "support/lab.hpp"
#include "support/peers.hpp"
#include "support/program.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::agent {
namespace {

using namespace node;
using namespace testing;
using support::HostAgent;

struct AgentServer : support::RunningProgram {
    AgentServer() : RunningProgram({"kestro-dravik-agent"}) {
        EXPECT_TRUE(logs("Serving the topic"));
    }
};

class AgentServers : public support::EveryBackendTest {
protected:
    AgentServers() {
        settings.use_lab_broker();
        settings.use_lab_keystone();
    }

    const Network network = NetworkManager::create({.uuid = "net-1", .vlan = 101, .router = "r-1"});
    const HostAgent mapper{TargetTypes::MLX, support::unique_name()};
};

TEST_P(AgentServers, AnswerEveryOperationAndBroadcastChangedMappings) {
    const Network second = NetworkManager::create({.uuid = "net-2", .vlan = 102, .router = "r-2"});
    RouteManager::create({.network_id = second.id, .route = "10.9.0.0/16"});
    IsolatedNodeManager::create({.address = "10.9.0.7", .network_id = second.id});
    const Json script = Json::parse(R"([
        ["get_mapping", {"host": "h", "router": "r-1", "iface": "192.168.1.15/24"}, ["10.10.0.15/24", "101"]],
        ["get_mapping", {"host": "h", "router": "r-1", "iface": "192.168.1.15/24"}, ["10.10.0.15/24", "101"]],
        ["get_mapping", {"host": "h", "router": "r-2", "iface": "192.168.1.15/24"}, ["10.10.1.15/24", "102"]],
        ["get_mapping", {"host": "x", "router": "r-9", "iface": "192.168.1.15/24"}, null],
        ["delete_mapping", {"address": "10.10.0.15/24"}, null],
        ["get_mappings", {}, [["r-2", "102", "192.168.1.15/24", "10.10.1.15/24"]]],
        ["discover_self", {"uuid": "u"}, [1, "169.254.16.0"]],
        ["get_routers", {}, ["r-1", "r-2"]],
        ["get_nodes", {}, ["10.9.0.7"]],
        ["get_routes", {}, [["net-2", "10.9.0.0/16"]]],
        ["get_network_router", {"network": "net-2"}, "r-2"],
        ["get_network_by_router", {"router": "r-2"}, "net-2"],
        ["get_node_router", {"address": "10.9.0.7"}, "r-2"],
        ["get_lvm_locks", {"hostname": "h"}, []],
        ["update_hwinfo", {"hostname": "h", "hwinfo": [{"index": 0, "type_code": "1", "type": "t"}]}, null],
        ["ping", {"hostname": "h"}, {"host": "h", "ssh": null, "ksosafe": null, "snmp": false,
                                     "cpu_mode": null, "cpu_model": null, "dcc": true}]])");
    std::vector<Json> requests;
    std::vector<Json> results;
    for (const Json& step : script) {
        requests.push_back(HostAgent::request(step[0], step[1]));
        results.push_back(step[2]);
    }
    AgentServer server;

    EXPECT_THAT(HostAgent::call_server(requests), ElementsAreArray(results));

    EXPECT_EQ(Json(mapper.received(3)), Json::parse(R"([
        {"method": "new_mapping", "args": {"mapping": ["r-1", "101", "192.168.1.15/24", "10.10.0.15/24"]}},
        {"method": "new_mapping", "args": {"mapping": ["r-2", "102", "192.168.1.15/24", "10.10.1.15/24"]}},
        {"method": "delete_mapping", "args": {"address": "10.10.0.15/24"}}])"));
    EXPECT_EQ(std::tuple(NodeManager::count(), DeviceManager::count()), std::tuple(1, 1));
    EXPECT_EQ(server.stop(), 0);
}

TEST_P(AgentServers, LogInOnceAndLogWhatAgentsSendOnOneLine) {
    const support::TcpRelay keystone(support::lab::keystone_port());
    settings.KEYSTONE.auth_url = format("http://127.0.0.1:{}/v3", keystone.port());
    const support::RunningProgram server({"kestro-dravik-agent", "--debug"});
    ASSERT_TRUE(server.logs("Serving the topic"));
    std::vector<Json> requests(3, HostAgent::request("get_lvm_locks", {{"hostname", "h"}}));
    requests.push_back(HostAgent::request("ping", {{"hostname", "h\nCRITICAL forged"}}));

    const auto results = HostAgent::call_server(requests);

    EXPECT_THAT(std::vector(results.begin(), results.begin() + 3), Each(Json::array()));
    EXPECT_EQ(keystone.count_sent("POST /v3/auth/tokens"), 1);
    EXPECT_THAT(server.log(), AllOf(HasSubstr("Ping from h\\nCRITICAL forged"),
                                    Not(HasSubstr("\nCRITICAL forged"))));
}

TEST_P(AgentServers, NeverHandOutAnAddressTwice) {
    constexpr std::size_t hosts = 200;
    std::vector<Json> requests;
    for (std::size_t index = 0; index < hosts; ++index) {
        const std::string host = format("host-{}", index);
        // Each twice, as by an agent that has lost its patience.
        requests.insert(requests.end(), 2, HostAgent::request("discover_self", {{"uuid", host}}));
        requests.insert(
            requests.end(), 2,
            HostAgent::request("get_mapping",
                               {{"host", host}, {"router", "r-1"}, {"iface", "192.168.1.15/24"}}));
    }
    const AgentServer servers[2];

    const auto results = HostAgent::call_server(requests, HostAgent::Pace::at_once);

    std::set<Json> addresses;
    for (std::size_t index = 0; index < results.size(); index += 4) {
        EXPECT_EQ(results[index], results[index + 1]);
        EXPECT_EQ(results[index + 2], results[index + 3]);
        addresses.insert({results[index].at(1), results[index + 2].at(0)});
    }
    EXPECT_EQ(addresses.size(), 2 * hosts);
}

ON_EVERY_BACKEND(AgentServers);

}  // namespace
}  // namespace kestro_dravik::agent
