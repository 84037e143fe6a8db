#include "support/api.hpp"
#include "support/log_capture.hpp"
#include "support/queued_tasks.hpp"

namespace kestro_dravik::api {
namespace {

using support::Answers;
using support::Refuses;
using testing::StartsWith;

struct HostRoutes : support::ApiTest {
    HostRoutes() { cloud.add_host({.name = "a", .state = "down"}); }

    support::LogCapture log;
    support::QueuedTasks queued{settings};
};

// Each as the route lays it out, the keywords in their order.
TEST_F(HostRoutes, QueueTheirTaskWithTheFlagsAndTheCallersIdentity) {
    const std::string request_id = "req-5a3f6f6e-0a53-4c0e-9d5c-3f1d1c2b7a10";
    admin.token = cloud.issue_token({.trust_id = "trust"});
    admin.headers.set("X-OpenStack-Request-ID", request_id);
    const std::string token = admin.token.reveal();
    const struct {
        const char* path;
        const char* body;
        std::string task;
        Json args;
        Json kwargs;
    } cases[] = {
        {"/a/actions/evacuate",
         "",
         "evacuate_host",
         {"a", token, "project", request_id},
         {{"trust_id", "trust"}}},
        {"/a/actions/shutdown",
         "",
         "shut_down_host",
         {"a", token, "project"},
         {{"allow_off_vm", false},
          {"allow_evacuate", false},
          {"global_request_id", request_id},
          {"trust_id", "trust"},
          {"user_id", "id-of-admin"}}},
        {"/a/actions/shutdown",
         R"({"allow_off_vm": "false", "allow_evacuate": true})",
         "shut_down_host",
         {"a", token, "project"},
         {{"allow_off_vm", false},
          {"allow_evacuate", true},
          {"global_request_id", request_id},
          {"trust_id", "trust"},
          {"user_id", "id-of-admin"}}},
        {"/actions/restart",
         R"({"hosts": ["z", "a"], "in_sequence": true})",
         "reset_hosts",
         {{"z", "a"}, token, "project"},
         {{"allow_off_vm", false},
          {"allow_evacuate", false},
          {"in_sequence", true},
          {"user_id", "id-of-admin"},
          {"user_name", "admin"},
          {"global_request_id", request_id},
          {"trust_id", "trust"}}},
        {"/a/actions/decommission",
         R"({"allow_migrate": true})",
         "decommission_host",
         {"a", token, "project"},
         {{"allow_live_migrate", false},
          {"allow_migrate", true},
          {"allow_evacuate", false},
          {"global_request_id", request_id},
          {"trust_id", "trust"},
          {"user_id", "id-of-admin"}}},
    };
    for (const auto& [path, body, task, args, kwargs] : cases) {
        EXPECT_EQ(cloud.host("a").status, "enabled");
        EXPECT_THAT(admin.post(format("/hosts{}", path), body), Answers(202));
        const Json call = {"kestro_dravik.host.tasks." + task, args, kwargs};
        EXPECT_EQ(toolkit::dump_json(queued.take()), toolkit::dump_json(Json::array({call})))
            << path;
    }
    EXPECT_EQ(cloud.host("a").status, "disabled");
}

TEST_F(HostRoutes, ARefusedRequestQueuesAndDisablesNothing) {
    for (const char* action : {"evacuate", "shutdown", "decommission"}) {
        EXPECT_THAT(admin.post(format("/hosts/A/actions/{}", action)),
                    Refuses(404, "Compute service is not found on the A hypervisor."));
        EXPECT_THAT(user.post(format("/hosts/a/actions/{}", action)), Refuses(403));
        EXPECT_THAT(user.post(format("/hosts/a/actions/{}", action), R"({"force": true})"),
                    Refuses(403));
        EXPECT_THAT(admin.post(format("/hosts/a/actions/{}", action), R"({"force": true})"),
                    Refuses(400));
    }
    EXPECT_THAT(user.post("/hosts/actions/restart", R"({"hosts": ["a"]})"), Refuses(403));
    EXPECT_THAT(admin.post("/hosts/actions/restart", R"({"hosts": ["a", "a"]})"), Refuses(400));

    cloud.fail("PUT /compute/os-services", 500);
    EXPECT_THAT(admin.post("/hosts/a/actions/decommission"),
                Refuses(400, StartsWith("Failed to disable service: host=a, id=")));
    EXPECT_THAT(log.errors(),
                testing::ElementsAre(StartsWith("Failed to disable nova-compute service with id")));
    for (const char* timeout : {"soon", "0", "-5", "inf", ""}) {
        admin.headers.set("X-Order-Timeout", timeout);
        EXPECT_THAT(admin.post("/hosts/a/actions/shutdown"),
                    Refuses(400, "Header X-Order-Timeout must be a positive number of seconds."))
            << timeout;
    }

    EXPECT_EQ(queued.take(), Json::array());
    EXPECT_EQ(cloud.host("a").status, "enabled");
}

struct ServerRoutes : support::ApiTest {
    support::QueuedTasks queued{settings};
};

TEST_F(ServerRoutes, ARecoveryIsQueuedForAServerThatTheCallerSees) {
    const std::string id = cloud.add_server({.name = "stuck"});
    admin.headers.set("X-OpenStack-Request-ID", "req-5a3f6f6e-0a53-4c0e-9d5c-3f1d1c2b7a10");

    EXPECT_THAT(admin.post(format("/servers/{}/actions/recover", id)), Answers(202));
    EXPECT_THAT(admin.post("/servers/unknown/actions/recover"),
                Refuses(404, "Instance with id \"unknown\" is not found."));
    EXPECT_THAT(user.post(format("/servers/{}/actions/recover", id)), Refuses(403));
    cloud.fail("/servers", 500);
    EXPECT_THAT(admin.post(format("/servers/{}/actions/recover", id)),
                Refuses(503, StartsWith("Could not connect to Nova service: ")));

    const Json named = {{"global_request_id", "req-5a3f6f6e-0a53-4c0e-9d5c-3f1d1c2b7a10"},
                        {"trust_id", nullptr},
                        {"user_id", "id-of-admin"},
                        {"user_name", "admin"}};
    EXPECT_EQ(queued.take(), Json::array({{"kestro_dravik.node.tasks.recover_server",
                                           {id, admin.token.reveal(), "project"},
                                           named}}));
}

}  // namespace
}  // namespace kestro_dravik::api
