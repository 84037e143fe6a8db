#include "support/api.hpp"
#include "support/inventory_test.hpp"

namespace kestro_dravik::api {
namespace {

using support::Answers;
using support::Refuses;
using testing::ElementsAre;
using testing::HasSubstr;

class NodeRoutes : public support::InventoryTest {
protected:
    // Like "b=2 a=1".
    std::string metadata_of(const std::string& id) const {
        std::vector<std::string> pairs;
        for (const Json& entry : admin.get("/nodes/" + id + "/metadata")["metadata"]) {
            pairs.push_back(format("{}={}", entry.at("key"), entry.at("value")));
        }
        return text::join(pairs, " ");
    }

    support::InProcessApi api;
    support::ApiClient admin = api.client(cloud.issue_token({.name = "operator"}));
};

TEST_F(NodeRoutes, NodesAreListedAndShownWithoutCredentials) {
    support::make_node("a", {.controller_login = "hidden", .controller_password = "hidden"});
    add_reserve("b");

    const Json all = admin.get("/nodes")["nodes"];
    ASSERT_EQ(all.size(), 2);
    EXPECT_THAT(all.dump(), Not(HasSubstr("hidden")));
    EXPECT_EQ(admin.get("/nodes/2")["node"], all[1]);
    EXPECT_EQ(admin.get("/nodes/?is_reserved=true&power_state=power_off")["nodes"].at(0), all[1]);
    EXPECT_EQ(admin.get("/nodes/count?name=a")["count"], 1);
}

TEST_F(NodeRoutes, OnlyItsExactIdReachesANode) {
    add_host({.name = "a"});
    const char* const pairs = R"({"metadata": {"a": "1"}})";

    for (const auto& answer :
         {admin.get("/nodes/1abc"), admin.post("/nodes/1abc/actions/power-off"),
          admin.post("/nodes/1abc/actions/power-on"), admin.get("/nodes/1abc/metadata"),
          admin.put("/nodes/1abc", R"({"node": {"is_reserved": true}})"),
          admin.post("/nodes/1abc/metadata", pairs), admin.put("/nodes/1abc/metadata", pairs),
          admin.put("/nodes/1abc/metadata/b", pairs), admin.remove("/nodes/1abc/metadata/a")}) {
        EXPECT_THAT(answer, Refuses(404, "Couldn't find host with id 1abc."));
    }
}

TEST_F(NodeRoutes, PowerActionsAreRecordedUnderTheCallersName) {
    support::make_node("unlinked");
    const Node host = add_host({.name = "a"});

    EXPECT_THAT(admin.post("/nodes/2/actions/power-off"), Answers(204));
    EXPECT_THAT(admin.post("/nodes/2/actions/power-on"), Answers(204));

    EXPECT_THAT(relays.switchings(), ElementsAre("0 off", "0 on"));
    EXPECT_THAT(node::PowerControlHistoryManager::list_actions(host),
                AllOf(testing::SizeIs(2),
                      Each(testing::Field(&PowerControlHistory::user_name, "operator"))));
    EXPECT_THAT(admin.post("/nodes/1/actions/power-on"), Refuses(400, HasSubstr("not powered on")));
}

TEST_F(NodeRoutes, ANodeThatMayRunAVirtualControllerStaysOn) {
    add_host({.name = "a"});
    support::make_node("b", {.controller_id = cloud.add_server({.host = "a"})});

    EXPECT_THAT(admin.post("/nodes/1/actions/power-off"),
                Refuses(400, HasSubstr("not powered off")));
    cloud.fail("/compute");
    EXPECT_THAT(admin.post("/nodes/1/actions/power-off"), Refuses(503, HasSubstr("Nova")));
    EXPECT_THAT(relays.switchings(), ElementsAre());
}

TEST_F(NodeRoutes, OnlyANodeWhosePowerCanBeReadBecomesAReserve) {
    add_host({.name = "a"});
    support::make_node("unlinked", {.is_reserved = true});
    const char* const reserve = R"({"node": {"is_reserved": true}})";

    EXPECT_EQ(admin.put("/nodes/1", reserve)["node"]["is_reserved"], true);
    EXPECT_EQ(admin.put("/nodes/2", R"({"node": {"is_reserved": "no"}})")["node"]["is_reserved"],
              false);
    EXPECT_THAT(admin.put("/nodes/2", reserve), Refuses(400, HasSubstr("can't be done")));
    EXPECT_EQ(admin.get("/nodes/count?is_reserved=true")["count"], 1);
}

TEST_F(NodeRoutes, MetadataIsMergedReplacedAndDeleted) {
    support::make_node("a");
    support::make_node("b");
    admin.post("/nodes/2/metadata", R"({"metadata": {"row": "9"}})");
    const std::string path = "/nodes/1/metadata";

    EXPECT_THAT(admin.post(path, R"({"metadata": {"row": "1", "rack": "2"}})"), Answers(204));
    EXPECT_THAT(admin.post(path, R"({"metadata": {"a/b": "3", "row": "4"}})"), Answers(204));
    EXPECT_EQ(metadata_of("1"), "a/b=3 rack=2 row=4");

    EXPECT_THAT(admin.put(path + "/rack", R"({"metadata": {"rack": "5", "x": ""}})"), Answers(204));
    EXPECT_THAT(admin.put(path + "/row", R"({"metadata": {"x": ""}})"),
                Refuses(400, "Failed to update metadata for host with id '1'."));
    EXPECT_THAT(admin.remove(path + "/a%2Fb"), Answers(204));
    EXPECT_THAT(admin.remove(path + "/absent"), Answers(204));
    EXPECT_EQ(metadata_of("1"), "rack=5 row=4");

    EXPECT_THAT(admin.put(path, R"({"metadata": {"slot": "6", "row": "7"}})"), Answers(204));
    EXPECT_EQ(metadata_of("1"), "row=7 slot=6");
    EXPECT_THAT(admin.remove(path + "/row"), Answers(204));
    EXPECT_EQ(metadata_of("2"), "row=9");
}

}  // namespace
}  // namespace kestro_dravik::api
