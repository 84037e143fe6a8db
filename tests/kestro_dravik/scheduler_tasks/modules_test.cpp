// The modules as the scheduling product loads them, and what every task does before it acts.
#include <link.h>

#include "kestro_dravik/scheduler_tasks/tasks.hpp"
#include "support/catalog_entry.hpp"
#include "support/fake_http_server.hpp"
#include "support/log_capture.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"

namespace kestro_client::tasks {

void PrintTo(const Result& result, std::ostream* stream) {
    *stream << toolkit::dump_json(Json::array({result.message, result.success}));
}

}  // namespace kestro_client::tasks

namespace kestro_dravik::scheduler_tasks {
namespace {

using kestro_client::tasks::EntryPoint;
using kestro_client::tasks::TaskModule;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

std::vector<std::string> groups_of(const KestroTaskPlugin& plugin) {
    std::vector<std::string> groups;
    for (const char* const* group = plugin.subject_groups; *group; ++group) {
        groups.emplace_back(*group);
    }
    return groups;
}

std::vector<std::string> loaded_objects() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            static_cast<std::vector<std::string>*>(found)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

TaskModule module_of(const std::string& unique_code) {
    for (const EntryPoint& entry_point : entry_points()) {
        if (entry_point.name == unique_code) {
            return load_module(entry_point);
        }
    }
    throw std::runtime_error("No module for " + unique_code);
}

TEST(TaskModules, EachEntryPointLoadsTheModuleOfItsTaskWithTheContractsRegistration) {
    std::vector<std::string> codes;
    for (const EntryPoint& entry_point : entry_points()) {
        const TaskModule module = load_module(entry_point);
        const KestroTaskPlugin& plugin = module.plugin();
        codes.emplace_back(plugin.unique_code);
        EXPECT_EQ(entry_point.module, "kestro_dravik.scheduler_tasks." + codes.back());
        EXPECT_EQ(plugin.timeout, codes.back() == "aggregate_audit" ? 60 : 0) << codes.back();
        EXPECT_TRUE(std::string_view(plugin.doc).starts_with("\n    :lang:ru ")) << plugin.doc;
        EXPECT_TRUE(std::string_view(plugin.doc).ends_with(".\n    ")) << plugin.doc;
    }
    EXPECT_EQ(codes.size(), 18);
    EXPECT_EQ(codes.size(), scheduled_tasks().size());
    for (const Registration& task : scheduled_tasks()) {
        EXPECT_THAT(codes, testing::Contains(task.unique_code));
    }
    EXPECT_THAT(loaded_objects(), testing::Not(testing::Contains(HasSubstr("ipmi"))));

    const TaskModule recover = module_of("server_recover");
    EXPECT_THAT(groups_of(recover.plugin()), IsEmpty());
    const TaskModule unshelve = module_of("server_unshelve");
    EXPECT_THAT(groups_of(unshelve.plugin()), ElementsAre("admin", "project", "vdi"));
    const TaskModule reboot = module_of("server_reboot");
    EXPECT_STREQ(reboot.plugin().title_en, "Hard Reboot Instance");
    EXPECT_STREQ(reboot.plugin().title_ru, "Жесткая перезагрузка машины");
}

struct TaskRuns : testing::Test {
    TaskRuns() { settings.use_lab_keystone(); }

    Result run(const std::string& unique_code, Json kwargs, Json args = Json::array()) {
        return module_of(unique_code).run({.args = std::move(args), .kwargs = std::move(kwargs)});
    }

    support::TestSettings settings;
    support::LabCloud lab;
    const support::LogCapture log;
};

TEST_F(TaskRuns, ARefusedTrustEndsTheRunBeforeItsBody) {
    EXPECT_EQ(run("node_power_on", {{"object_id", "1"}, {"trust_id", "unknown"}}),
              (Result{"Unable to get Dravik client.", false}));
    EXPECT_THAT(log.errors(), ElementsAre("Error occurred while executing task. Task was "
                                          "created with wrong authorization data."));

    // Without a trust there is no project to fall back on.
    const Result untrusted = run("server_start", {{"object_id", "1"}});
    EXPECT_FALSE(untrusted.success);
    EXPECT_THAT(untrusted.message, HasSubstr("neither a project nor a trust"));
}

TEST_F(TaskRuns, AnIdIsOneSegmentOfThePathAndOneThatCannotBeIsRefused) {
    const support::FakeHttpServer api([](const support::HttpRequest&) {
        return toolkit::http::Response{.status = 404,
                                       .body = R"({"error": {"code": 404, "message": "Gone."}})"};
    });
    const support::CatalogEntry entry(settings, api.url());
    const std::string trust = lab.create_trust();

    EXPECT_EQ(run("node_power_off", {{"object_id", "../nodes"}, {"trust_id", trust}}),
              (Result{"Unable to power off node with id \"../nodes\": Gone..", false}));
    for (const Json& id : {Json(""), Json("."), Json(".."), Json(), Json::array({1})}) {
        const Result refused = run("server_recover", {{"object_id", id}, {"trust_id", trust}});
        EXPECT_FALSE(refused.success) << id;
        EXPECT_THAT(refused.message, HasSubstr("Unable to run task server_recover: ")) << id;
    }
    EXPECT_EQ(run("aggregate_audit", {{"object_id", 7}, {"trust_id", trust}}),
              (Result{"Unable to execute audit for aggregate with id=\"7\": Gone..", false}));

    ASSERT_EQ(api.requests().size(), 2);
    EXPECT_EQ(api.requests()[0].target, "/v1/nodes/..%2Fnodes/actions/power-off");
    EXPECT_EQ(api.requests()[1].target, "/v1/aggregates/7/actions/audit");
    EXPECT_EQ(api.requests()[1].body, R"({"auto_apply":false})");
}

TEST_F(TaskRuns, ArgumentsThatAreMissingOrNoJsonAreAFailedResult) {
    EXPECT_EQ(run("server_rebuild", {{"object_id", "1"}}),
              (Result{"Argument image_id is required.", false}));

    const TaskModule module = module_of("server_start");
    const std::unique_ptr<char, void (*)(char*)> result(module.plugin().run("nonsense"),
                                                        module.plugin().release);
    EXPECT_THAT(result.get(), HasSubstr(R"(["Unable to run task server_start: The arguments)"));
    EXPECT_THAT(std::string(result.get()), testing::EndsWith(R"(",false])"));
}

}  // namespace
}  // namespace kestro_dravik::scheduler_tasks
