#include "kestro_dravik/workers/nodes_tracker/vetoes.hpp"

#include <filesystem>

#include "kestro_dravik/journal.hpp"
#include "support/inventory_test.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using support::Raises;
using namespace testing;

class Vetoes : public support::InventoryTest {
protected:
    Vetoes() { settings.EXTRA_AVAILABILITY_CHECK.CHECK_ENABLED = true; }

    void add_storage(const Node& node, const std::string& folder) const {
        const auto storage = node::AvailabilityStorageManager::create(
            {.name = folder, .controller_path = storages / folder});
        node::NodeAvailabilityStorageManager::create({node.id, storage.id});
    }

    static std::string status(const std::string& time, const std::vector<std::string>& states) {
        Json instances = Json::array();
        for (const std::string& state : states) {
            instances.push_back({{"id", "any"}, {"status", state}, {"more", 1}});
        }
        return Json{{"last_updated", time}, {"instances", instances}}.dump();
    }

    // By a clock that is `offset` from ours.
    std::string time_by(Seconds offset) {
        return clock::to_iso(clock.now() + std::chrono::round<std::chrono::microseconds>(offset));
    }

    static bool is_taken_for_alive(const std::string& hostname) {
        try {
            validate_on_down_handler(hostname, {});
            return false;
        } catch (const HandlerCheckError& veto) {
            EXPECT_STREQ(veto.what(), "Hypervisor is alive.");
            return true;
        }
    }

    support::TemporaryFolder storages;
};

// What makes a down host count as failed, or not.
struct DownHost {
    std::string name;
    std::function<void(const Node&)> history = [](const Node&) {};
    Node fields = {};
    std::string state = "down";
};

TEST_F(Vetoes, OnlyHostsThatHaveFailedAreCountedAsAMassFailure) {
    settings.TIMEOUT_RESERV_NODE_UP = 10;
    const auto journal = [&](const std::string& action, std::chrono::seconds age) {
        return [=, this](const Node& node) {
            JournalEntry entry{.object_id = node.id, .action = action};
            entry.created_at = clock.now() - age;
            JournalManager::create(entry);
        };
    };
    const auto switched = [](PowerState action, bool active = true) {
        return [=](const Node& node) {
            node::PowerControlHistoryManager::create(
                {.node_id = node.id, .action = action, .active = active});
        };
    };
    const std::vector<DownHost> counted{
        {.name = "failed"},
        {.name = "failed without a reserve mark", .fields = {.is_reserved = std::nullopt}},
        {.name = "reserve started long ago",
         .history = journal("dravik.move_from_reserve", std::chrono::seconds(601))},
        {.name = "switched on again after an off",
         .history =
             [&](const Node& node) {
                 switched(POWER_OFF)(node);
                 switched(POWER_ON)(node);
             }},
        {.name = "off that did not take", .history = switched(POWER_OFF, false)},
        {.name = "reset", .history = switched(RESET)},
    };
    const std::vector<DownHost> left_out{
        {.name = "up", .state = "up"},
        {.name = "reserve", .fields = {.is_reserved = true}},
        {.name = "reserve booting",
         .history = journal("dravik.move_from_reserve", std::chrono::seconds(599))},
        {.name = "off on purpose", .history = switched(POWER_OFF)},
    };
    std::vector<std::string> expected{"unsynced"};
    cloud.add_host({.name = "unsynced", .state = "down"});
    for (const auto& hosts : {counted, left_out}) {
        for (const DownHost& host : hosts) {
            Node fields = host.fields;
            fields.hypervisor_id = cloud.add_host({.name = host.name, .state = host.state}).id;
            host.history(support::make_node(host.name, fields));
        }
    }
    std::ranges::transform(counted, std::back_inserter(expected), &DownHost::name);

    const auto failed = failed_hosts(node::NodeManager::get_nova_client().hypervisors.list());

    EXPECT_THAT(failed, UnorderedElementsAreArray(expected));
}

TEST_F(Vetoes, AMassFailureIsVetoedOnlyAboveTheLimitAndNamesTheHosts) {
    add_reserve("spare");
    add_host({.name = "a", .state = "down"});
    add_host({.name = "b", .state = "down"});
    EXPECT_NO_THROW(validate_on_down_handler_all());

    cloud.add_host({.name = "unsynced", .state = "down"});
    EXPECT_THAT(validate_on_down_handler_all,
                Raises<HandlerCheckError>("There are 3 hypervisors with state \"down\" (max "
                                          "allowed MAX_DOWN_HOSTS: 2): a, b, unsynced."));
}

// Between the read when the host is seen down and the check, the file may change, by a clock
// that runs as it will, while ours may be stepped.
TEST_F(Vetoes, OnlyAStatusThatHasMovedOnWithEnoughRunningInstancesShowsLife) {
    using namespace std::chrono_literals;
    settings.EXTRA_AVAILABILITY_CHECK.ATTEMPTS = 1;
    settings.EXTRA_AVAILABILITY_CHECK.INSTANCE_RATE = 75;
    add_storage(support::make_node("Node-07"), "shared");
    const std::string before = status(time_by(-3h), {"running"});
    const struct {
        std::string name;
        std::optional<std::string> seen_down;
        std::string checked;
        bool is_alive;
        std::size_t error_lines = 0;
        Seconds our_step{};
    } cases[] = {
        {"moved on", before, status(time_by(0s), {"running", "running", "running", "paused"}),
         true},
        {"moved on, too few running", before,
         status(time_by(0s), {"running", "running", "Running"}), false},
        {"moved on, two hours behind", before, status(time_by(-2h), {"running"}), true},
        {"moved back, as the host's clock is set back", status(time_by(0s), {"running"}),
         status(time_by(-1h), {"running"}), true},
        {"moved on, less than a minute ahead", before, status(time_by(50s), {"running"}), true},
        {"moved on, with a zone, years ahead", before,
         status("2030-01-01 10:00:00-03:00", {"running"}), false, 1},
        {"moved on, an hour ahead", before, status(time_by(1h), {"running"}), false, 1},
        {"moved on, ours stepped forward", before, status(time_by(0s), {"running"}), true, 0, 1h},
        {"moved on, ours stepped back", before, status(time_by(0s), {"running"}), false, 1, -1h},
        {"unchanged", before, before, false},
        {"unchanged, ours stepped forward", before, before, false, 0, 1h},
        {"missing when seen down", std::nullopt, status(time_by(0s), {"running"}), false},
        {"null", before, "null", false},
        {"no time", before, status("soon", {"running"}), false, 1},
        {"no instances", before, status(time_by(0s), {}), false, 1},
        {"an instance without status", before,
         R"({"last_updated": "2020-01-01T00:00:00", "instances": [{"id": "a"}]})", false, 1},
        {"no JSON", before, R"({"last_upd)", false, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(storages / "shared/node-07/status");
        if (test.seen_down) {
            storages.write("shared/node-07/status", *test.seen_down);
        }
        read_status_files("Node-07");
        clock.advance(Seconds(5));
        clock.step(test.our_step);
        storages.write("shared/node-07/status", test.checked);
        const std::size_t errors_before = log.errors().size();

        EXPECT_EQ(is_taken_for_alive("Node-07"), test.is_alive);
        EXPECT_EQ(log.errors().size() - errors_before, test.error_lines);
        clock.step(-test.our_step);
    }
    EXPECT_THAT(log.errors(), Contains(HasSubstr("Hypervisor \"Node-07\" wrote a status time "
                                                 "ahead of this controller's clock")));
    EXPECT_THAT(log.messages(support::LogCapture::Level::debug),
                AllOf(Contains("Node's instances ratio: 75.0"),
                      Contains("Node's instances ratio: 66.66666666666667")));
}

// A host that is alive writes again between any two reads.
TEST_F(Vetoes, EveryStorageOfTheNodeIsReadAgainAfterEachDelay) {
    const Node node = support::make_node("a");
    add_storage(node, "unmounted");
    add_storage(node, "shared");
    add_storage(support::make_node("b"), "foreign");
    storages.write("shared/a/status", status(time_by(Seconds(-1)), {"running"}));
    read_status_files("a");
    storages.write("foreign/a/status", status(time_by(Seconds(0)), {"running"}));

    EXPECT_FALSE(is_taken_for_alive("a"));
    EXPECT_THAT(clock.sleeps(), ElementsAre(60, 60));

    clock.on_sleep = [&](Seconds) {
        storages.write("shared/a/status", status(time_by(Seconds(0)), {"running"}));
    };
    EXPECT_TRUE(is_taken_for_alive("a"));
    EXPECT_THAT(clock.sleeps(), SizeIs(3));
}

TEST_F(Vetoes, WithoutStoragesNothingIsAwaitedAndWithoutANodeNothingIsDone) {
    support::make_node("a");
    EXPECT_FALSE(is_taken_for_alive("a"));
    EXPECT_THAT(clock.sleeps(), IsEmpty());
    EXPECT_THAT([] { validate_on_down_handler("b", {}); },
                Raises<HandlerCheckError>("Unable to find node with name \"b\"."));

    settings.EXTRA_AVAILABILITY_CHECK.CHECK_ENABLED = false;
    EXPECT_FALSE(is_taken_for_alive("b"));
}

}  // namespace
}  // namespace kestro_dravik::nodes_tracker
