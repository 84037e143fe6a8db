#include "kestro_client/notifier.hpp"

#include "support/broker.hpp"
#include "support/log_capture.hpp"
#include "support/peers.hpp"
#include "support/testing.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_client {
namespace {

TEST(Notifier, PublishesOneEvent) {
    support::TestSettings settings;
    const support::Notifications notifications(settings);
    const Json payload = R"({"object": {"id": 7}})"_json;

    notify_info(settings, payload, "thing.deleted");

    const auto events = notifications.take();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].at("event_type"), "thing.deleted");
    EXPECT_EQ(events[0].at("priority"), "INFO");
    EXPECT_EQ(events[0].at("payload"), payload);
    EXPECT_TRUE(clock::parse_iso(events[0].at("timestamp").get<std::string>()));
    EXPECT_TRUE(toolkit::uuid::normalize(events[0].at("message_id").get<std::string>()));
}

TEST(Notifier, OnlyLogsABrokerThatIsDown) {
    support::TestSettings settings;
    settings.RABBIT_QUEUES.PORT = support::unused_port();
    const support::LogCapture log;

    notify_info(settings, Json::object(), "thing.deleted");

    EXPECT_THAT(log.errors(), testing::ElementsAre(testing::HasSubstr("thing.deleted")));
}

}  // namespace
}  // namespace kestro_client
