// Stops the lab's MariaDB, which every test on it shares.
#include <thread>

#include "kestro_dravik/journal.hpp"
#include "support/database.hpp"
#include "support/lab.hpp"
#include "support/log_capture.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

using namespace std::literals;

TEST(DatabaseOutage, AJournalRowIsWrittenOnceTheDatabaseIsBack) {
    support::TestSettings settings;
    const support::TestDatabase database(settings, support::Backend::mariadb);
    const support::LogCapture log;
    support::lab::cloud({"stop", "mariadb"});
    std::jthread outage([] {
        std::this_thread::sleep_for(8s);
        support::lab::cloud({"start", "mariadb"});
    });

    log_node_action({.object_id = 7, .action = "dravik.evacuate_host", .message = "all moved"});
    outage.join();

    EXPECT_EQ(JournalManager::count({col(&JournalEntry::action) == "dravik.evacuate_host"}), 1);
    EXPECT_THAT(log.errors(), testing::IsEmpty());
}

}  // namespace
}  // namespace kestro_dravik
