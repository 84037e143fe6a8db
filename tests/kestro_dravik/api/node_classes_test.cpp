#include "support/api.hpp"

namespace {

using support::Answers;
using support::Refuses;
using testing::ElementsAre;
using testing::HasSubstr;
using toolkit::Json;

class NodeClassRoutes : public support::ApiTest {
protected:
    support::ApiAnswer create(const std::string& fields) const {
        return admin.post("/node-classes/", R"({"node_class": )" + fields + "}");
    }

    support::ApiAnswer update(int id, const std::string& fields) const {
        return admin.put(toolkit::format("/node-classes/{}", id),
                         R"({"node_class": )" + fields + "}");
    }

    std::vector<std::string> names(const std::string& path) const {
        std::vector<std::string> found;
        const auto answer = user.get(path);
        for (const Json& record : answer.body.front()) {
            found.push_back(record.at("name"));
        }
        return found;
    }
};

TEST_F(NodeClassRoutes, AClassIsCreatedChangedAndDeleted) {
    EXPECT_THAT(create(R"({"name": "plain"})"), Answers(201, R"({"node_class": {"id": 1,
        "name": "plain", "is_default": false, "node_types": [{"id": 1, "name": ""}]}})"));
    EXPECT_EQ(create(R"({"name": "gpu", "node_types": ["b", "c"]})").status, 201);
    EXPECT_EQ(create(R"({"name": "bare", "node_types": []})")["node_class"]["node_types"].size(),
              0);

    const auto changed = Answers(200, R"({"node_class": {"id": 2, "name": "fpga",
        "is_default": false, "node_types": [{"id": 2, "name": "b"}, {"id": 4, "name": "a"}]}})");
    EXPECT_THAT(update(2, R"({"name": "fpga", "node_types": ["a", "b"]})"), changed);
    EXPECT_THAT(update(2, "{}"), changed);
    EXPECT_THAT(user.get("/node-classes/2"), changed);

    EXPECT_THAT(admin.remove("/node-classes/2"), Answers(204));
    EXPECT_THAT(user.get("/node-classes/2"), Refuses(404, "Couldn't find host class with id '2'."));
}

TEST_F(NodeClassRoutes, ARefusedRequestChangesNothing) {
    create(R"({"name": "hypervisor"})");
    create(R"({"name": "gpu"})");
    const auto before = admin.get("/node-classes/").body;
    const std::string bad_types =
        R"({"name": "new", "node_types": [")" + std::string(51, 'a') + R"("]})";
    const auto taken = Refuses(409, R"(Host class with name="hypervisor" already exists.)");

    EXPECT_THAT(create(R"({"name": "hypervisor"})"), taken);
    EXPECT_THAT(update(2, R"({"name": "hypervisor", "node_types": []})"), taken);
    EXPECT_THAT(create(bad_types), Refuses(400, HasSubstr("Couldn't create host class: Name")));
    EXPECT_THAT(update(2, bad_types), Refuses(400, HasSubstr("Couldn't update host class: Name")));
    EXPECT_THAT(create(R"({"name": "new", "node_types": ["a", {}]})"),
                Refuses(400, HasSubstr("'node_class.node_types[1]' must be a string")));
    EXPECT_THAT(
        admin.remove("/node-classes/1"),
        Refuses(400, "Couldn't delete host class 'hypervisor': Can't delete default host class.."));
    EXPECT_EQ(admin.get("/node-classes/").body, before);
}

TEST_F(NodeClassRoutes, ListsAreFilteredAndPaged) {
    for (const std::string name : {"a", "b c", "d", "e"}) {
        create(R"({"name": ")" + name + R"("})");
    }

    EXPECT_THAT(names("/node-classes?offset=1&limit=2&other=1"), ElementsAre("b c", "d"));
    EXPECT_THAT(names("/node-classes/?offset=3"), ElementsAre("e"));
    EXPECT_THAT(names("/node-classes/?name=b+c&id=2"), ElementsAre("b c"));
    for (const std::string query : {"limit=0", "id=1abc", "id=1&id=2", "name=a'%20OR%20''='"}) {
        EXPECT_THAT(names("/node-classes/?" + query), ElementsAre()) << query;
    }
    for (const std::string query : {"limit=-1", "limit=", "offset=1.5", "name=%"}) {
        EXPECT_THAT(user.get("/node-classes/?" + query), Refuses(400)) << query;
    }
    EXPECT_EQ(user.get("/node-classes/count?limit=1")["count"], 4);
    EXPECT_EQ(user.get("/node-classes/count?name=d")["count"], 1);
}

TEST_F(NodeClassRoutes, ATypeIsReachedThroughItsOwnClassOnly) {
    create(R"({"name": "one", "node_types": ["a"]})");
    create(R"({"name": "two", "node_types": ["b"]})");
    const char* const qemu = R"({"node_type": {"name": "qemu"}})";
    const auto mismatch = Refuses(400, "URL class ID doesn't match host type class ID.");

    EXPECT_THAT(admin.post("/node-classes/2/types/", qemu),
                Answers(201, R"({"node_type": {"id": 3, "name": "qemu"}})"));
    EXPECT_THAT(names("/node-classes/2/types/?offset=1"), ElementsAre("qemu"));
    EXPECT_THAT(names("/node-classes/2/types/?name=a"), ElementsAre());
    EXPECT_THAT(admin.post("/node-classes/9/types/", qemu), Refuses(404, HasSubstr("host class")));
    EXPECT_THAT(admin.put("/node-classes/2/types/1", qemu), mismatch);
    EXPECT_THAT(admin.remove("/node-classes/9/types/1"), mismatch);

    EXPECT_THAT(admin.put("/node-classes/1/types/1", qemu),
                Answers(200, R"({"node_type": {"id": 1, "name": "qemu"}})"));
    EXPECT_THAT(admin.remove("/node-classes/1/types/1"), Answers(204));
    EXPECT_THAT(admin.remove("/node-classes/1/types/1"),
                Refuses(404, "Couldn't find host type with id '1'."));
}

}  // namespace
