#include "kestro_dravik/log.hpp"

#include <iostream>
#include <latch>
#include <memory>

#include "kestro_dravik/suppress_stdout.hpp"
#include "support/fake_http_server.hpp"
#include "support/paths.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;

constexpr Logger logger{"kestro_dravik.example"};

class Log : public testing::Test {
protected:
    ~Log() override { shut_down_logging(); }

    std::vector<std::string> lines(std::string_view name = "log") const {
        return text::split(text::trim(toolkit::file::read(folder / name)), '\n');
    }

    void report_errors_to(int port) {
        settings.SENTRY = {.ENABLED = true, .DSN = format("http://key@127.0.0.1:{}/sub/42", port)};
        setup_logging({.logfile = file});
    }

    support::TestSettings settings;
    support::TemporaryFolder folder;
    std::string file = folder / "log";
};

TEST_F(Log, WritesTheRecordFormat) {
    setup_logging({.logfile = file});

    logger.debug("not at this level");
    {
        const toolkit::logging::RequestScope request("req-1");
        logger.info("Node {} is {}", "{0}", std::optional<bool>());
    }
    logger.warning("later from {}", "h\n2026-01-01 00:00:00.000 1 CRITICAL x [-] forged\r\x1b");

    const std::string start =
        format("[0-9]{{4}}(-[0-9]{{2}}){{2}} ([0-9]{{2}}[:.]){{3}}[0-9]{{3}} {} ", getpid());
    EXPECT_THAT(
        lines(),
        ElementsAre(
            MatchesRegex(start + R"(INFO kestro_dravik.example \[req-1] Node \{0} is None)"),
            MatchesRegex(start + R"(WARNING kestro_dravik.example \[-] later from h\\n2026.*)" +
                         R"( forged\\x0d\\x1b)")));
}

TEST_F(Log, DebugModeLeavesTheLibrariesQuiet) {
    setup_logging({.debug = true, .logfile = file});

    logger.debug("ours");
    Logger("toolkit.amqp.connection").info("chatter");
    Logger("toolkit.amqp.connection").warning("trouble");
    Logger("toolkit.amqp_like").debug("no child of it");

    EXPECT_THAT(lines(), ElementsAre(EndsWith("ours"), EndsWith("trouble"), EndsWith("of it")));
}

TEST_F(Log, ShowsTracebacksOnlyWhenEnabled) {
    for (const bool enabled : {false, true}) {
        settings.TRACEBACK_ENABLED = enabled;
        setup_logging({.logfile = file});
        logger.exception(ValueError("cause\nforged"), "failed");
    }

    EXPECT_THAT(lines(), ElementsAre(EndsWith("failed"), EndsWith("failed"),
                                     "Traceback:", "  ValueError: cause\\nforged"));
}

TEST_F(Log, FollowsARotatedFileAndRefusesOneThatCannotBeOpened) {
    setup_logging({.logfile = file});
    logger.info("before");
    std::filesystem::rename(file, folder / "log.1");
    logger.info("after");

    EXPECT_THAT(lines("log.1"), ElementsAre(EndsWith("before")));
    EXPECT_THAT(lines(), ElementsAre(EndsWith("after")));
    EXPECT_THROW(setup_logging({.logfile = folder / "no/such/folder"}), std::system_error);
}

TEST_F(Log, ReportsErrorsToSentry) {
    const support::FakeHttpServer sentry([](const auto&) { return toolkit::http::Response{}; });
    report_errors_to(sentry.port());

    logger.warning("below the level");
    logger.error("broken");
    for (const char* library : {"toolkit.http_client", "toolkit.amqp.consumer",
                                "toolkit.sql.migration", "kestro_dravik_like"}) {
        Logger(library).error("a library's");
    }
    Logger("kestro_client.os_clients.session").error("the client's");
    Logger("toolkit.task_queue.worker").error("a task's");
    shut_down_logging();

    ASSERT_EQ(sentry.requests().size(), 3);
    std::vector<std::string> reported;
    for (const support::HttpRequest& each : sentry.requests()) {
        reported.push_back(
            Json::parse(text::split(each.body, '\n').at(2))["logentry"]["formatted"]);
    }
    EXPECT_THAT(reported, ElementsAre("broken", "the client's", "a task's"));
    const support::HttpRequest request = sentry.requests().front();
    EXPECT_EQ(request.target, "/sub/api/42/envelope/");
    EXPECT_EQ(request.headers.get("X-Sentry-Auth"), "Sentry sentry_version=7, sentry_key=key");
    const Json event = Json::parse(text::split(request.body, '\n').at(2));
    EXPECT_EQ(event["logentry"]["formatted"], "broken");
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["logger"], "kestro_dravik.example");
}

TEST_F(Log, AStalledSentryHoldsNobodyUp) {
    std::latch release(1);
    const support::FakeHttpServer sentry([&](const auto&) {
        release.wait();
        return toolkit::http::Response{.status = 429};
    });
    report_errors_to(sentry.port());

    for (int count = 0; count < 150; ++count) {
        logger.error("broken");
    }
    release.count_down();
    shut_down_logging();

    EXPECT_THAT(lines(), testing::Contains(EndsWith("broken")).Times(150));
    EXPECT_THAT(sentry.requests(), testing::SizeIs(testing::Lt(150)));
}

TEST(SuppressStdoutDeathTest, SilencesUntilTheLastGuardHasGoneButCostsNoLogLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // A new process, with a console of its own.
    const auto overlap = [] {
        auto first = std::make_unique<suppress_stdout>();
        auto second = std::make_unique<suppress_stdout>();
        first.reset();
        std::cerr << "noise\n";
        std::jthread([] { logger.error("kept"); }).join();
        second.reset();
        std::cerr << "back\n";
        std::exit(0);
    };

    EXPECT_EXIT(overlap(), testing::ExitedWithCode(0),
                testing::AllOf(EndsWith("kept\nback\n"), testing::Not(HasSubstr("noise"))));
}

}  // namespace
}  // namespace kestro_dravik
