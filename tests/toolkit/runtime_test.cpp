// The toolkit's processes, threads, waits and loaded libraries.
#include <atomic>
#include <csignal>
#include <latch>
#include <system_error>

#include "support/log_capture.hpp"
#include "support/testing.hpp"
#include "toolkit/clock.hpp"
#include "toolkit/command_line.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/interrupt.hpp"
#include "toolkit/process.hpp"
#include "toolkit/shared_library.hpp"
#include "toolkit/thread_pool.hpp"

namespace toolkit {
namespace {

using namespace std::literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

TEST(Process, PassesArgumentsUntouchedAndCapturesBothStreams) {
    const auto result = process::run(
        {"sh", "-c", R"(printf '%s|%s|' "$0" "$X"; cat; echo oops >&2; exit 3)", "a; $(b)"},
        {.input = "in", .environment = {{"X", "y"}}});

    EXPECT_EQ(result.output, "a; $(b)|y|in");
    EXPECT_EQ(result.error, "oops\n");
    EXPECT_EQ(result.status, 3);
}

TEST(Process, ReportsAChildThatCannotStartOrDoesNotEnd) {
    EXPECT_THROW(process::run({"no-such-program"}), std::system_error);
    EXPECT_THROW(process::run({"echo", "a\0b"s}), ValueError);

    const auto result = process::run({"sleep", "600"}, {.timeout = 10ms});
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.status, -SIGKILL);
}

TEST(Interrupt, SigtermEndsTheSleepOfAnyThread) {
    interrupt::catch_signals();
    std::thread sleeper([] { EXPECT_THROW(clock::sleep_for(1h), KeyboardInterrupt); });
    std::raise(SIGTERM);
    sleeper.join();

    interrupt::clear();
    EXPECT_NO_THROW(clock::sleep_for(1ms));
}

TEST(Interrupt, AHangupEndsMoreThanAStep) {
    interrupt::catch_signals();
    std::raise(SIGHUP);
    EXPECT_TRUE(interrupt::is_requested());
    EXPECT_TRUE(interrupt::was_terminated());
    interrupt::clear();
}

TEST(ThreadPool, RunsJobsSideBySideUpToItsBoundAndFinishesThemAll) {
    const support::LogCapture log;
    std::atomic<int> started = 0;
    std::latch release(1);
    {
        ThreadPool pool(3);
        pool.submit([] { throw std::runtime_error("broken"); });
        for (int job = 0; job < 10; ++job) {
            pool.submit([&] {
                ++started;
                release.wait();
            });
        }
        EXPECT_TRUE(support::eventually([&] { return started == 3 && pool.pending() == 10; }));
        release.count_down();
    }
    EXPECT_EQ(started, 10);
    EXPECT_THAT(log.errors(), ElementsAre("A job failed: broken"));
}

TEST(SharedLibrary, GivesWhatALibraryHasAndSaysWhatIsMissing) {
    const SharedLibrary c_library("libc.so.6");
    EXPECT_EQ(c_library.get<pid_t()>("getpid")(), getpid());
    EXPECT_EQ(c_library.find("no_such_function"), nullptr);
    EXPECT_THAT([&] { c_library.get<void()>("no_such_function"); },
                ThrowsMessage<std::runtime_error>(HasSubstr("has no no_such_function")));

    EXPECT_THAT([] { SharedLibrary("libno-such-library.so.1"); },
                ThrowsMessage<std::runtime_error>(
                    AllOf(HasSubstr("Cannot load"), HasSubstr("libno-such-library.so.1"))));
}

TEST(CommandLine, TakesPrefixesAndBothFormsOfAValue) {
    bool debug = false;
    std::string logfile = "default";
    int port = 0;
    CommandLine line("program", "Does things");
    line.flag("--debug", debug, "").option("--logfile", logfile, "").option("--port", port, "");

    EXPECT_EQ(line.parse(std::vector{"--deb"s, "--log"s, "a"s, "--logfile=b=c"s, "--port"s, "80"s}),
              std::nullopt);
    EXPECT_EQ(std::tie(debug, logfile, port), std::tuple(true, "b=c", 80));

    for (const auto& misuse :
         {"--what"s, "--logfile"s, "--port=8o"s, "--debug=1"s, "extra"s, "--"s}) {
        EXPECT_EQ(line.parse(std::vector{misuse}), 2) << misuse;
    }
    EXPECT_EQ(line.parse(std::vector{"-h"s}), 0);
}

TEST(CommandLine, TellsAnOptionGivenEmptyFromOneNotGiven) {
    std::optional<std::string> hosts;
    CommandLine line("program", "Does things");
    line.option("--hosts", hosts, "");

    EXPECT_EQ(line.parse(std::vector<std::string>{}), std::nullopt);
    EXPECT_EQ(hosts, std::nullopt);
    EXPECT_EQ(line.parse(std::vector{"--hosts"s, ""s}), std::nullopt);
    EXPECT_EQ(hosts, "");
}

}  // namespace
}  // namespace toolkit
