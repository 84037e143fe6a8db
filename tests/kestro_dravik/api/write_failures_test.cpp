// What the routes of the inventory answer when the database refuses a write.
#include "kestro_dravik/core/db.hpp"
#include "support/api.hpp"
#include "support/log_capture.hpp"
#include "support/nodes.hpp"

namespace kestro_dravik::api {
namespace {

using support::Refuses;

class WriteFailures : public support::ApiTest {
protected:
    // Makes each such statement fail, with an error that is no violated constraint.
    static void break_writes(std::string_view verb, std::string_view table) {
        get_db_session().execute({format("CREATE TRIGGER broken_{0}_{1} BEFORE {0} ON {1} BEGIN "
                                         "SELECT abs(-9223372036854775808); END",
                                         verb, table)});
    }

    support::LogCapture log;
};

TEST_F(WriteFailures, TheCauseGoesToTheLogAndNotToTheCaller) {
    const char* const node_class = R"({"node_class": {"name": "b"}})";
    const char* const type = R"({"node_type": {"name": "b"}})";
    const char* const storage = R"({"availability_storage":
        {"name": "s", "compute_path": "/a", "controller_path": "/b"}})";
    const char* const control = R"({"power_control":
        {"control_type": "ET7067", "protocol_type": "modbus", "host": "a", "port_number": 1}})";
    const char* const other_control = R"({"power_control":
        {"control_type": "ET7067", "protocol_type": "modbus", "host": "c", "port_number": 1}})";
    admin.post("/node-classes/", R"({"node_class": {"name": "a", "node_types": ["t"]}})");
    admin.post("/availability-storages/", storage);
    admin.post("/power-controls/", control);
    for (const auto* table :
         {"node_classes", "node_types", "availability_storages", "power_controls"}) {
        for (const auto* verb : {"INSERT", "UPDATE", "DELETE"}) {
            break_writes(verb, table);
        }
    }
    const std::array<const char*, 4> cases[] = {
        {"POST", "/node-classes/", node_class, "Couldn't create host class."},
        {"PUT", "/node-classes/1", node_class, "Couldn't update host class."},
        {"DELETE", "/node-classes/1", "", "Couldn't delete host class 'a'."},
        {"POST", "/node-classes/1/types/", type, "Couldn't add host type to class 'a'."},
        {"PUT", "/node-classes/1/types/1", type, "Couldn't update host type 't'."},
        {"DELETE", "/node-classes/1/types/1", "", "Couldn't delete host type 't'."},
        {"POST", "/availability-storages/", storage, "Couldn't create availability storage."},
        {"PUT", "/availability-storages/1", R"({"availability_storage": {"name": "b"}})",
         "Couldn't update availability storage."},
        {"DELETE", "/availability-storages/1", "", "Couldn't delete availability storage 's'."},
        {"POST", "/power-controls/", other_control, "Failed to create power control."},
        {"PUT", "/power-controls/1", R"({"power_control": {"host": "b"}})",
         "Failed to update power control."},
        {"DELETE", "/power-controls/1", "", "Failed to delete power control."},
    };

    for (const auto& [method, path, body, message] : cases) {
        EXPECT_THAT(admin.call(method, path, body), Refuses(400, message));
    }
    EXPECT_THAT(log.errors(), AllOf(testing::SizeIs(std::size(cases)),
                                    Each(testing::HasSubstr("integer overflow"))));
}

TEST_F(WriteFailures, ADatabaseThatCannotBeReachedIsNoFaultOfTheCaller) {
    const std::string database_file = settings.DB.NAME;
    settings.DB.NAME += "/no-folder";
    reset_db_engine();
    using testing::StartsWith;

    EXPECT_THAT(admin.get("/node-classes/"),
                Refuses(503, StartsWith("Could not connect to database: ")));
    EXPECT_THAT(admin.post("/node-classes/", R"({"node_class": {"name": "a"}})"),
                Refuses(503, StartsWith("Couldn't create host class. Could not connect to "
                                        "database: ")));
    settings.DB.NAME = database_file;
    reset_db_engine();
}

TEST_F(WriteFailures, ANodeKeepsItsOldMetadata) {
    support::make_node("a");
    const std::string path = "/nodes/1/metadata";
    admin.post(path, R"({"metadata": {"row": "1"}})");
    const auto before = admin.get(path).body;
    break_writes("INSERT", "node_metadata");

    for (const char* method : {"PUT", "POST"}) {
        EXPECT_THAT(admin.call(method, path, R"({"metadata": {"row": "2", "rack": "3"}})"),
                    Refuses(400, "Failed to update metadata for host with id '1'."));
    }
    EXPECT_EQ(admin.get(path).body, before);
}

}  // namespace
}  // namespace kestro_dravik::api
