#include "support/api.hpp"
#include "support/fake_drs.hpp"

namespace {

using support::Answers;
using support::FakeDrs;
using support::Refuses;

using AggregateRoutes = support::ApiTest;

TEST_F(AggregateRoutes, AnAuditIsAppliedOnlyIfAskedAndAFailureSaysWhy) {
    const std::string audit = "/aggregates/3/actions/audit";
    const FakeDrs drs({3});
    EXPECT_THAT(admin.post(audit), Refuses(400, "DRS service is not set."));
    settings.DRS = drs.settings();

    EXPECT_THAT(admin.post(audit), Answers(202));
    EXPECT_THAT(admin.post(audit, R"({"auto_apply": true})"), Answers(202));
    EXPECT_THAT(admin.post(audit, R"({"auto_apply": "maybe"})"), Refuses(400));
    EXPECT_THAT(user.post(audit), Refuses(403));
    EXPECT_THAT(admin.post("/aggregates/4/actions/audit"),
                Refuses(404, "Couldn't find aggregate with id '4'."));
    settings.DRS.DRS_PORT = support::unused_port();
    EXPECT_THAT(admin.post(audit),
                Refuses(400, testing::StartsWith("DRS service is not available: ")));

    EXPECT_THAT(drs.audits(),
                testing::ElementsAre(FakeDrs::Audit{3, false}, FakeDrs::Audit{3, true}));
}

}  // namespace
