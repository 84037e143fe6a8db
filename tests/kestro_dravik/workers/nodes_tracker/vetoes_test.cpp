#include "kestro_dravik/workers/nodes_tracker/vetoes.hpp"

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

    static bool is_taken_for_alive(const std::string& hostname) {
        try {
            validate_on_down_handler(hostname,
                                     {.timestamp = *clock::parse_iso("2030-01-01T12:00:00")});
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

TEST_F(Vetoes, OnlyAFreshStatusWithEnoughRunningInstancesShowsLife) {
    settings.EXTRA_AVAILABILITY_CHECK.ATTEMPTS = 1;
    settings.EXTRA_AVAILABILITY_CHECK.INSTANCE_RATE = 75;
    add_storage(support::make_node("Node-07"), "shared");
    const std::string fresh = "2030-01-01T12:00:00.000001";
    const struct {
        std::string content;
        bool is_alive;
        std::size_t error_lines;
    } cases[] = {
        {status(fresh, {"running", "running", "running", "paused"}), true, 0},
        {status(fresh, {"running", "running", "Running"}), false, 0},
        {status("2030-01-01T12:00:00", {"running"}), false, 0},
        {status("2030-01-01T14:00:00+03:00", {"running"}), false, 0},
        {status("2030-01-01 10:00:00-03:00", {"running"}), true, 0},
        {"null", false, 0},
        {status("soon", {"running"}), false, 1},
        {status(fresh, {}), false, 1},
        {R"({"last_updated": "2031-01-01T00:00:00", "instances": [{"id": "a"}]})", false, 1},
        {R"({"last_upd)", false, 1},
    };
    for (const auto& [content, is_alive, error_lines] : cases) {
        SCOPED_TRACE(content);
        storages.write("shared/node-07/status", content);
        const std::size_t errors_before = log.errors().size();

        EXPECT_EQ(is_taken_for_alive("Node-07"), is_alive);
        EXPECT_EQ(log.errors().size() - errors_before, error_lines);
    }
    EXPECT_THAT(log.messages(support::LogCapture::Level::debug),
                AllOf(Contains("Node's instances ratio: 75.0"),
                      Contains("Node's instances ratio: 66.66666666666667")));
}

TEST_F(Vetoes, EveryStorageOfTheNodeIsReadAgainAfterEachDelay) {
    const std::string alive = status("2031-01-01T00:00:00", {"running"});
    const Node node = support::make_node("a");
    add_storage(node, "unmounted");
    add_storage(node, "shared");
    add_storage(support::make_node("b"), "foreign");
    storages.write("foreign/a/status", alive);

    EXPECT_FALSE(is_taken_for_alive("a"));
    EXPECT_THAT(clock.sleeps(), ElementsAre(60, 60));

    clock.on_sleep = [&](Seconds) { storages.write("shared/a/status", alive); };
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
