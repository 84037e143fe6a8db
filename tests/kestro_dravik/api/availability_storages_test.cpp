#include "support/api.hpp"
#include "support/nodes.hpp"

namespace {

using support::Answers;
using support::Refuses;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

class AvailabilityStorageRoutes : public support::ApiTest {
protected:
    support::ApiAnswer create(const std::string& name) const {
        return admin.post(all, R"({"availability_storage": {"compute_path": "/a",
                                   "controller_path": "/b", "name": ")" +
                                   name + R"("}})");
    }

    std::vector<int> nodes_of(const std::string& id) const {
        std::vector<int> ids;
        const toolkit::Json storage = user.get(all + id)["availability_storage"];
        for (const auto& node : storage.at("nodes")) {
            ids.push_back(node.at("id"));
        }
        return ids;
    }

    const std::string all = "/availability-storages/";
};

TEST_F(AvailabilityStorageRoutes, AStorageIsCreatedChangedAndDeleted) {
    const auto taken = Refuses(409, R"(Availability storage with name="nfs" already exists.)");

    EXPECT_THAT(create("nfs"), Answers(201, R"({"availability_storage": {"id": 1, "name": "nfs",
        "compute_path": "/a", "controller_path": "/b", "nodes": []}})"));
    EXPECT_THAT(create("nfs"), taken);
    create("other");
    EXPECT_THAT(admin.put(all + "2", R"({"availability_storage": {"name": "nfs"}})"), taken);
    EXPECT_EQ(admin.put(all + "2", R"({"availability_storage": {"compute_path": "/c"}})").status,
              200);
    EXPECT_THAT(user.get(all + "?name=other"), Answers(200, R"({"availability_storages": [{"id": 2,
        "name": "other", "compute_path": "/c", "controller_path": "/b", "nodes": []}]})"));

    EXPECT_THAT(admin.remove(all + "1"), Answers(204));
    EXPECT_THAT(user.get(all + "1"),
                Refuses(404, "Couldn't find availability storage with id '1'."));
    EXPECT_EQ(user.get(all + "count")["count"], 1);
}

TEST_F(AvailabilityStorageRoutes, NodesAreAssignedAllOrNone) {
    for (const char* name : {"a", "b", "c"}) {
        support::make_node(name);
        create(name);
    }
    admin.post(all + "2/nodes", R"({"nodes": [1, 2]})");
    const std::string nodes = all + "1/nodes/";
    const auto unknown = Refuses(404, "Couldn't find host with id 99.");

    EXPECT_THAT(admin.post(nodes, R"({"nodes": [1]})"), Answers(204));
    EXPECT_THAT(admin.post(nodes, R"({"nodes": [2, 1]})"), Answers(204));
    EXPECT_THAT(admin.post(nodes, R"({"nodes": [3, 99]})"), unknown);
    EXPECT_THAT(admin.put(nodes, R"({"nodes": [3, 99]})"), unknown);
    EXPECT_THAT(admin.remove(nodes + "99"), unknown);
    EXPECT_THAT(admin.remove(nodes + "3"), Answers(204));
    EXPECT_THAT(nodes_of("1"), UnorderedElementsAre(1, 2));

    EXPECT_THAT(admin.put(nodes, R"({"nodes": [2, 3]})"), Answers(204));
    EXPECT_THAT(admin.remove(nodes + "2"), Answers(204));
    EXPECT_THAT(nodes_of("1"), ElementsAre(3));
    EXPECT_THAT(admin.put(nodes, R"({"nodes": []})"), Answers(204));
    EXPECT_THAT(nodes_of("1"), ElementsAre());
    EXPECT_THAT(nodes_of("2"), UnorderedElementsAre(1, 2));
}

}  // namespace
