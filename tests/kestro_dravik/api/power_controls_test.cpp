#include "kestro_dravik/power_control/manager.hpp"
#include "support/api.hpp"
#include "support/fake_relay_module.hpp"
#include "support/nodes.hpp"

namespace kestro_dravik::api {
namespace {

using power_control::PowerControlManager;
using support::Answers;
using support::Refuses;
using testing::ElementsAre;

class PowerControlRoutes : public support::ApiTest {
protected:
    support::ApiAnswer create(std::string_view fields) const {
        Json control = Json::parse(R"({"control_type": "DaenetIP2", "protocol_type": "snmp",
                                       "host": "pdu-7", "port_number": 161})");
        control.update(Json::parse(fields));
        return admin.post("/power-controls/", toolkit::make_object({{"power_control", control}}));
    }

    support::FakeRelayModule relays;
};

TEST_F(PowerControlRoutes, AControlIsStoredAndShownWithoutItsSecrets) {
    const auto shown = Answers(200, R"({"power_control": {"id": 1, "host": "pdu-7", "login": "me",
        "title": "snmp://DaenetIP2@pdu-7:0161", "control_type": "DaenetIP2", "port_number": 161,
        "protocol_type": "snmp"}})");

    EXPECT_THAT(
        create(R"({"port_number": "0161", "login": "me", "password": "p", "ssh_key": "k"})"),
        shown);
    EXPECT_THAT(admin.put("/power-controls/1", R"({"power_control": {"password": "new"}})"), shown);
    EXPECT_THAT(admin.get("/power-controls/1"), shown);
    const PowerControl stored = PowerControlManager::get_instance(1);
    EXPECT_EQ(stored.password.reveal(), "new");
    EXPECT_EQ(stored.ssh_key.reveal(), "k");

    EXPECT_EQ(create(R"({"title": "", "host": null})")["power_control"]["title"],
              "snmp://DaenetIP2@None:161");
    EXPECT_EQ(create(R"({"title": "rack 1", "port_number": 162})")["power_control"]["title"],
              "rack 1");
    EXPECT_EQ(admin.put("/power-controls/3",
                        R"({"power_control": {"title": null}})")["power_control"]["title"],
              nullptr);
    EXPECT_EQ(admin.get("/power-controls/count?host=pdu-7")["count"], 2);
    EXPECT_EQ(admin
                  .get("/power-controls/?created_at=" +
                       clock::to_iso(*stored.created_at))["power_controls"]
                  .size(),
              1);
}

// However its host is spelt, and while nodes are linked to it wherever it is.
TEST_F(PowerControlRoutes, OneDeviceHasOneRecordThatKeepsItsLinks) {
    const auto at = [](std::string_view host, int port) {
        return format(R"({{"control_type": "SupermicroRackDevice", "protocol_type": "ipmi",
                          "host": "{}", "port_number": {}}})",
                      host, port);
    };
    const Id bmc = create(at("127.0.0.1", 623))["power_control"]["id"];
    const std::string taken = "Power control with id 1 is already at 127.0.0.1:623 (ipmi).";
    EXPECT_THAT(create(at("127.0.0.1", 623)), Refuses(409, taken));
    EXPECT_THAT(create(at("LOCALHOST", 623)), Refuses(409, taken));
    const Id other = create(at("localhost", 624))["power_control"]["id"];
    EXPECT_THAT(admin.put(format("/power-controls/{}", other), R"({"power_control":
        {"port_number": 623}})"),
                Refuses(409, taken));

    PowerControl linked = PowerControlManager::get_instance(bmc);
    support::make_linked_node("node-1", linked, 1);
    for (const char* move : {R"({"host": "127.0.0.2"})", R"({"port_number": 625})",
                             R"({"control_type": "IntelAMT", "protocol_type": "intel_amt"})"}) {
        EXPECT_THAT(admin.put("/power-controls/1", format(R"({{"power_control": {}}})", move)),
                    Refuses(409, "Power control with id 1 is linked to nodes node-1: its host, "
                                 "port, type and protocol cannot change while it has links."));
    }
    EXPECT_EQ(admin.put("/power-controls/1", R"({"power_control": {"title": "rack"}})").status,
              200);
    EXPECT_EQ(PowerControlManager::get_instance(bmc).host, "127.0.0.1");
}

TEST_F(PowerControlRoutes, WhatTheManagerRefusesIsABadRequest) {
    create("{}");

    EXPECT_THAT(create(R"({"host": ")" + std::string(255, 'a') + R"("})"),
                Refuses(400, "Failed to create power control: Power control title is too long."));
    EXPECT_THAT(create(R"({"port_number": ")" + std::string(40, '1') + R"("})"), Refuses(400));
    EXPECT_THAT(admin.put("/power-controls/1", R"({"power_control": {"port_number": "065536"}})"),
                Refuses(400, "Failed to update power control with id 1: Port number (065536) must "
                             "be between 0 and 65535."));
    EXPECT_THAT(create(R"({"port_number": "070000"})"),
                Refuses(400, "Failed to create power control: Port number (070000) must be "
                             "between 0 and 65535."));
    EXPECT_EQ(admin.get("/power-controls/count?port_number=161")["count"], 1);
}

TEST_F(PowerControlRoutes, OnlyItsExactIdReachesAControl) {
    PowerControlManager::create(relays.control);

    for (const std::string& id :
         std::vector<std::string>{"2", "1abc", "1.0", std::string(40, '1')}) {
        const std::string path = "/power-controls/" + id;
        for (const auto& answer : {admin.get(path), admin.get(path + "/nodes"), admin.remove(path),
                                   admin.put(path, R"({"power_control": {}})"),
                                   admin.post(path + "/actions/power-on", R"({"coil": 1})")}) {
            EXPECT_THAT(answer, Refuses(400, "Couldn't find power control with id " + id + "."));
        }
    }
    EXPECT_THAT(relays.switchings(), ElementsAre());
}

TEST_F(PowerControlRoutes, TheCatalogueNamesEachTypeWithItsProtocol) {
    EXPECT_THAT(
        admin.get("/power-controls/types")["types"],
        testing::AllOf(testing::SizeIs(6), testing::Contains(Json::array({"ET7067", "modbus"}))));
    EXPECT_THAT(admin.get("/power-controls/protocols")["protocols"],
                testing::UnorderedElementsAre("snmp", "ipmi", "ssh", "modbus", "intel_amt"));
}

TEST_F(PowerControlRoutes, AControlStaysWhileAnyOfItsLinksIsANeededDefault) {
    support::make_linked_node("single", relays.control, 0);
    const Node twice_fed = support::make_linked_node("double", relays.control, 1);
    create("{}");
    node::DraviksManager::create(twice_fed, PowerControlManager::get_instance(2), {.port = "1"});
    EXPECT_EQ(admin.get("/power-controls/1/nodes")["nodes"][1], twice_fed.to_dict());

    EXPECT_THAT(admin.remove("/power-controls/1"),
                Refuses(400, "Following control \"ET7067\" is set as default. Please set another "
                             "default power control."));
    EXPECT_THAT(admin.remove("/power-controls/2"), Answers(204));
    EXPECT_THAT(admin.remove("/power-controls/1"), Answers(204));
    EXPECT_THAT(admin.get("/power-controls"), Answers(200, R"({"power_controls": []})"));
}

TEST_F(PowerControlRoutes, AnActionSucceedsOnlyIfTheDeviceActed) {
    PowerControlManager::create(relays.control);
    create(R"({"protocol_type": "ssh"})");
    const std::string on = "/power-controls/1/actions/power-on";

    EXPECT_THAT(admin.post(on, R"({"coil": 3})"), Answers(204));
    EXPECT_THAT(admin.post("/power-controls/1/actions/power-off", R"({"coil": 3})"), Answers(204));
    EXPECT_THAT(admin.post(on, R"({"coil": 4294967299})"), Refuses(400));
    EXPECT_THAT(admin.post("/power-controls/2/actions/power-on", R"({"coil": 3})"),
                Refuses(400, R"(Control "DaenetIP2" does not support ssh protocol.)"));
    EXPECT_THAT(relays.switchings(), ElementsAre("3 on", "3 off"));

    PowerControlManager::update_one(1, {set(&PowerControl::port_number, support::unused_port())});
    EXPECT_THAT(admin.post(on, R"({"coil": 3})"),
                Refuses(400, R"(Control "ET7067" is not available.)"));
}

}  // namespace
}  // namespace kestro_dravik::api
