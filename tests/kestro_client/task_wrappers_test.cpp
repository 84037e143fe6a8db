#include "kestro_client/task_wrappers.hpp"

#include "kestro_dravik/workers/celery_app.hpp"
#include "support/fake_cloud.hpp"
#include "support/log_capture.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"
#include "toolkit/task_queue/worker.hpp"

namespace kestro_client {
namespace {

namespace task_queue = toolkit::task_queue;

struct Visit {
    std::string host;
    TaskIdentity caller;

    task_queue::Signature signature() { return caller_signature({"host", &host}, caller); }
};

void pay_visit(const Visit& visit, const Session& session) {
    Logger{"test"}.info("{} visits {}", session.token().user_name, visit.host);
}

TEST(TaskWrappers, TheBodyActsAsTheCallerHoweverTheIdentityIsPassed) {
    support::TestSettings settings;
    support::FakeCloud cloud(settings);
    const std::string token = cloud.issue_token({.name = "alice"}).reveal();
    const auto task =
        implement(kestro_dravik::workers::Task<Visit>{"visit"}, as_caller(settings, pay_visit));
    Visit ours{"a", task_identity({.auth_token = token}, "req-1")};
    const support::LogCapture log;

    task.prepare(make_call("visit", ours.signature()))();
    task.prepare({.args = {"b", token, "project", "req-2"}, .kwargs = {{"trust_id", nullptr}}})();
    task.prepare(
        {.args = Json::array({"c"}), .kwargs = {{"token", token}, {"project_id", "project"}}})();

    std::vector<std::string> lines;
    for (const auto& record : log.records()) {
        if (record.logger == "test") {
            lines.push_back(format("{} {}", record.request_info, record.message));
        }
    }
    EXPECT_THAT(lines, testing::ElementsAre("req-1 alice visits a", "req-2 alice visits b",
                                            "- alice visits c"));
}

}  // namespace
}  // namespace kestro_client
