#include "support/fake_cloud.hpp"
#include "support/fake_drs.hpp"
#include "support/program.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"

namespace {

using support::FakeDrs;
using toolkit::clock::Seconds;

struct DrsTrigger : testing::Test {
    DrsTrigger() {
        cloud.change([](auto& world) { world.aggregates = {{1, "unknown"}, {2, "rack"}}; });
        settings.DRS = drs.settings();
        settings.DRS.AUDIT_INTERVAL = Seconds(0.02);
    }

    support::TestSettings settings;
    support::FakeCloud cloud{settings};
    FakeDrs drs{{2}};
};

TEST_F(DrsTrigger, AuditsEachAggregateWithoutApplyingAndOutlastsFailures) {
    cloud.fail("/identity", 503, 1);
    cloud.fail("/os-aggregates", 503, 1);
    support::RunningProgram trigger({"kestro-dravik-drs-trigger"});

    ASSERT_TRUE(support::eventually([&] { return drs.audits().size() >= 2; }));

    EXPECT_EQ(trigger.stop(), 0);
    EXPECT_THAT(drs.audits(), testing::Each(FakeDrs::Audit{2, false}));
    for (const char* failure : {"Could not connect to Keystone", "Could not connect to Nova",
                                "Could not audit aggregate unknown: No such aggregate"}) {
        EXPECT_THAT(trigger.log(), testing::HasSubstr(failure));
    }
}

TEST_F(DrsTrigger, IsIdleWithoutAService) {
    settings.DRS.DRS_HOSTNAME = "";
    support::RunningProgram trigger({"kestro-dravik-drs-trigger"});

    ASSERT_TRUE(trigger.logs("DRS service is not set."));

    EXPECT_EQ(trigger.stop(), 0);
    EXPECT_THAT(cloud.calls(), testing::IsEmpty());
}

}  // namespace
