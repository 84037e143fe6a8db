#include <array>
#include <future>

#include <sys/wait.h>
#include <unistd.h>

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"
#include "kestro_dravik/power_control/operations.hpp"
#include "support/fake_amt.hpp"
#include "support/inventory_test.hpp"
#include "support/testing.hpp"
#include "toolkit/interrupt.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::node {
namespace {

using support::history_of;
using support::journal;
using support::make_node;
using Writes = support::FakeRelayModule::Writes;
using namespace testing;

class NodePower : public support::InventoryTest {
protected:
    explicit NodePower(support::Backend backend = support::Backend::sqlite)
        : InventoryTest(backend) {}

    static bool is_reserved(const Node& node) {
        return NodeManager::get_instance(node.id).is_reserved == true;
    }
};

// The power road: what becomes of a switching's row and answer, on coils of their own.
struct RoadCase {
    enum class After { nothing, database_lost };

    PowerState action;
    Writes writes;
    bool reads_on_after;
    std::vector<std::string> history;
    After after = After::nothing;
};

class PowerRoad : public NodePower {
protected:
    void travel(const std::vector<RoadCase>& cases) {
        for (std::size_t coil = 0; coil < cases.size(); ++coil) {
            SCOPED_TRACE(coil);
            travel(cases[coil], coil);
        }
    }

private:
    static void rename(std::string_view from, std::string_view to) {
        get_db_engine()->backend().connect()->execute(
            {format("ALTER TABLE {} RENAME TO {}", from, to)});
    }

    void travel(const RoadCase& test, std::size_t coil) {
        const Node node =
            support::make_linked_node(format("n{}", coil), relays.control, static_cast<int>(coil));
        if (test.action == POWER_ON) {
            PowerControlHistoryManager::create({.node_id = node.id, .action = POWER_OFF});
        }
        relays.set(coil, test.reads_on_after);
        relays.writes = test.writes;
        const bool loses_database = test.after == RoadCase::After::database_lost;
        if (loses_database) {
            relays.on_write = [] { rename("power_control_history", "away"); };
        }
        const auto act = test.action == POWER_ON ? NodeManager::power_on : NodeManager::power_off;
        if (test.writes == Writes::refused) {
            EXPECT_THROW(act(node, std::nullopt), power_control::PowerDeviceRefused);
        } else if (test.writes == Writes::unconfirmed) {
            EXPECT_THAT([&] { act(node, std::nullopt); },
                        support::Raises<power_control::PowerSentNotConfirmed>(
                            HasSubstr("was sent, not confirmed")));
        } else {
            EXPECT_EQ(act(node, std::nullopt), power_control::state_after(test.action));
        }
        if (loses_database) {
            relays.on_write = nullptr;
            rename("away", "power_control_history");
            EXPECT_THAT(log.errors(),
                        Contains(StartsWith(format("The outcome of the {} of node {} is not "
                                                   "recorded: ",
                                                   test.action, node.id))));
        }
        EXPECT_THAT(history_of(node), ElementsAreArray(test.history));
    }
};

// A row stays whenever the command may have reached the device, whatever the port reads after.
TEST_F(PowerRoad, AFailedSwitchKeepsItsRowUnlessTheDeviceRefusedIt) {
    travel({
        {POWER_OFF, Writes::refused, true, {}},
        {POWER_OFF, Writes::refused, false, {}},
        {POWER_OFF, Writes::unconfirmed, true, {"power_off unconfirmed"}},
        {POWER_OFF, Writes::unconfirmed, false, {"power_off unconfirmed"}},
        {POWER_ON, Writes::unconfirmed, false, {"power_off", "power_on unconfirmed"}},
        {POWER_ON, Writes::refused, true, {"power_off"}},
        // The port read on before the power-on too, so it found the host running.
        {POWER_ON, Writes::unconfirmed, true, {"power_off", "power_on inactive unconfirmed"}},
    });
}

// The device's answer stands whatever befalls the database after the command was sent, and the row
// that cannot be settled stays as it was written, which keeps the port read.
TEST_F(PowerRoad, TheDatabaseLostAfterSendingChangesNoAnswer) {
    using enum RoadCase::After;
    travel({
        {POWER_OFF, Writes::obeyed, true, {"power_off unconfirmed"}, database_lost},
        {POWER_OFF, Writes::refused, true, {"power_off unconfirmed"}, database_lost},
        {POWER_ON, Writes::obeyed, false, {"power_off", "power_on unconfirmed"}, database_lost},
    });
}

// The interrupt may come while the device carries out the command.
TEST_F(NodePower, ASwitchingInterruptedAfterItWasSentKeepsItsRow) {
    support::FakeAmt amt;
    amt.power_state = "2";
    amt.obeys = false;
    const Node node = support::make_linked_node("amt", amt.control, 1);
    clock.on_sleep = [](Seconds /*duration*/) { throw toolkit::KeyboardInterrupt{}; };

    EXPECT_THROW(NodeManager::power_off(node), toolkit::KeyboardInterrupt);

    EXPECT_THAT(amt.requested, ElementsAre("8"));
    EXPECT_THAT(history_of(node), ElementsAre("power_off unconfirmed"));
    EXPECT_THAT(log.warnings(), Contains(format("The power_off of node {} was sent, not "
                                                "confirmed: it was interrupted",
                                                node.id)));
}

// Another process that holds the port's turn decides its state first: the power-on reads the port
// only once that process has switched it off and recorded so.
TEST_F(NodePower, ASwitchingWaitsForAnotherProcessThatSwitchesTheSamePort) {
    const Node node = add_host({.name = "a"});
    const PowerControl control =
        DraviksManager::get_device(NodeManager::get_default_node_device(node));
    std::array<int, 2> taken{};
    std::array<int, 2> done{};
    ASSERT_EQ(pipe(taken.data()), 0);
    ASSERT_EQ(pipe(done.data()), 0);
    char signal = 'x';
    const pid_t other = fork();
    if (other == 0) {
        const power_control::PortTurn turn(control, 0);
        _exit(write(taken[1], &signal, 1) == 1 && read(done[0], &signal, 1) == 1 ? 0 : 1);
    }
    ASSERT_EQ(read(taken[0], &signal, 1), 1);
    auto power_on = std::async(std::launch::async, [&] { return NodeManager::power_on(node); });
    EXPECT_EQ(power_on.wait_for(std::chrono::milliseconds(800)), std::future_status::timeout);
    // What the other process's off did and recorded.
    relays.set(0, false);
    PowerControlHistoryManager::create({.node_id = node.id, .action = POWER_OFF});
    ASSERT_EQ(write(done[1], &signal, 1), 1);
    EXPECT_EQ(power_on.get(), POWER_ON);
    int status = -1;
    EXPECT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(status, 0);
    for (const int end : {taken[0], taken[1], done[0], done[1]}) {
        close(end);
    }

    EXPECT_THAT(relays.switchings(), ElementsAre("0 on"));
    EXPECT_THAT(history_of(node), ElementsAre("power_off", "power_on"));
}

TEST_F(NodePower, ASwitchThatThePortConfirmsIsRecordedWithItsUser) {
    const Node node = add_host({.name = "a"});
    EXPECT_EQ(NodeManager::power_off(node.id, std::string(255, 'u')), POWER_OFF);
    EXPECT_EQ(PowerControlHistoryManager::last_action(node)->user_name, std::string(100, 'u'));
    EXPECT_THAT(history_of(node), ElementsAre("power_off"));

    const Id row = PowerControlHistoryManager::last_action(node)->id;
    EXPECT_EQ(PowerControlHistoryManager::get_action(node, row).id, row);
    EXPECT_THROW(PowerControlHistoryManager::get_action(make_node("b"), row), NoResultFound);
}

TEST_F(NodePower, AnyNodesControllerGuardsItsHostHoweverItsIdIsSpelt) {
    const Node node = add_host({.name = "a"});
    const std::string id = "0a1b2c3d-0000-4000-8000-00000000abcd";
    cloud.add_server({.id = id, .host = "a"});
    make_node("b", {.controller_id = text::to_upper(text::replace_all(id, "-", ""))});

    EXPECT_EQ(NodeManager::power_off(node), std::nullopt);
    EXPECT_EQ(NodeManager::reset(node), std::nullopt);
    cloud.fail("/servers");
    EXPECT_THROW(NodeManager::power_off(node), kestro_client::NovaClientErr);

    const std::string reason =
        " is not allowed. Following virtual controllers are running on the hypervisor: " + id;
    EXPECT_THAT(log.warnings(), ElementsAre("Power off" + reason, "Reset" + reason));
    EXPECT_THAT(history_of(node), IsEmpty());
    EXPECT_THAT(relays.switchings(), IsEmpty());
    EXPECT_EQ(NodeManager::power_on(node), POWER_ON);
}

TEST_F(NodePower, ANodeWithoutAWorkingLinkHasNoStateAndCannotBeReserved) {
    const Node unlinked = make_node("unlinked");
    const Node bad_coil = support::make_linked_node("bad", relays.control, 99);

    EXPECT_EQ(NodeManager::reset(unlinked), std::nullopt);
    EXPECT_EQ(NodeManager::get_power_state(unlinked), std::nullopt);
    EXPECT_EQ(NodeManager::get_power_state(404), std::nullopt);
    EXPECT_THROW(NodeManager::power_on(404), NoResultFound);
    EXPECT_THAT([&] { NodeManager::set_reserved(bad_coil); },
                support::Raises<ValueError>(HasSubstr("can't be done for hypervisor 'bad'.")));

    EXPECT_FALSE(is_reserved(bad_coil));
    EXPECT_THAT(cloud.calls(), IsEmpty());
    EXPECT_THAT(log.errors(), ElementsAre("Failed to get the coil state of the power control with "
                                          "id \"1\": Bad coil index error: there is no coil 99"));
}

TEST_F(NodePower, ShuttingDownTheReserveJournalsWhatReallyHappened) {
    add_host({.name = "working"});
    add_reserve("off");
    NodeManager::set_reserved(add_host({.name = "on"}));
    add_host({.name = "guarded"},
             {.controller_id = cloud.add_server({.host = "guarded"}), .is_reserved = true});

    NodeManager::shut_down_reserved_nodes("req-1");

    EXPECT_THAT(relays.switchings(), ElementsAre("2 off"));
    EXPECT_THAT(journal(), ElementsAre("on dravik.power_off", "guarded dravik.power_off failed"));
    const JournalEntry entry = JournalManager::get_many().front();
    EXPECT_EQ(entry.global_request_id, "req-1");
    EXPECT_EQ(entry.user_name, toolkit::process::login_name());
}

TEST_F(NodePower, TheFirstReserveNodeThatIsOffReplacesAFailedOne) {
    const Node failed = add_reserve("failed");
    add_host({.name = "on"}, {.is_reserved = true});
    make_node("unlinked", {.hypervisor_id = "unlinked", .is_reserved = true});
    const Node first = add_reserve("first");
    const Node second = add_reserve("second");

    relays.writes = Writes::refused;
    EXPECT_FALSE(NodeManager::start_up_reserved_node(failed));
    EXPECT_TRUE(is_reserved(first));
    relays.writes = Writes::obeyed;
    const auto confirmed = NodeManager::start_up_reserved_node(failed);
    EXPECT_EQ(confirmed->node.id, first.id);
    EXPECT_TRUE(confirmed->is_confirmed);

    EXPECT_THAT(relays.switchings(), ElementsAre("2 on"));
    EXPECT_FALSE(is_reserved(first));
    EXPECT_TRUE(is_reserved(second));
    EXPECT_THAT(journal(), ElementsAre("first dravik.power_on", "first dravik.move_from_reserve"));
    EXPECT_EQ(JournalManager::get_many().front().message,
              "Started reserved hypervisor because hypervisor \"failed\" is down");
    EXPECT_THAT(log.warnings(),
                Contains("Put hypervisor \"first\" back into reserve: it did not start."));

    // The device took the command: the node may be starting, and has left the reserve for good.
    relays.writes = Writes::unconfirmed;
    const auto unconfirmed = NodeManager::start_up_reserved_node(failed);
    EXPECT_EQ(unconfirmed->node.id, second.id);
    EXPECT_FALSE(unconfirmed->is_confirmed);
    EXPECT_FALSE(is_reserved(second));
    EXPECT_THAT(log.warnings(), Contains(HasSubstr("\"second\" stays out of the reserve: The "
                                                   "power-on was sent, not confirmed")));
}

// Two workers that write the same node at once: one waits for the other's row lock.
class ReserveOnMariadb : public NodePower {
protected:
    ReserveOnMariadb() : NodePower(support::Backend::mariadb) {
        // One connection, which keeps the short wait for every statement of this thread.
        settings.DB.MAX_POOL_SIZE = 1;
        reset_db_engine();
        get_db_session().execute({"SET SESSION innodb_lock_wait_timeout = 1"});
    }

    // Another connection's transaction, which holds the row until it ends.
    std::unique_ptr<sql::Connection> lock_row(const Node& node) const {
        auto other = get_db_engine()->backend().connect();
        other->execute({"START TRANSACTION"});
        other->execute({"SELECT id FROM nodes WHERE id = ? FOR UPDATE", {node.id}});
        return other;
    }
};

TEST_F(ReserveOnMariadb, AReserveNodeWhoseRowIsLockedIsStartedOnlyOnceItHasLeftTheReserve) {
    const Node failed = add_host({.name = "failed", .state = "down"});
    const Node spare = add_reserve("spare");
    auto holder = lock_row(spare);

    EXPECT_THROW(NodeManager::start_up_reserved_node(failed), sql::OperationalError);
    EXPECT_THAT(relays.switchings(), IsEmpty());
    EXPECT_TRUE(is_reserved(spare));

    holder.reset();
    EXPECT_EQ(NodeManager::start_up_reserved_node(failed)->node.id, spare.id);
    EXPECT_THAT(relays.switchings(), ElementsAre("1 on"));
    EXPECT_FALSE(is_reserved(spare));
    EXPECT_THAT(log.infos(), Contains("Moved hypervisor \"spare\" from reserve before starting it "
                                      "up; it goes back only if it does not start."));
}

TEST_F(NodePower, TheZoneOffersOnlyOtherHostsThatCanTakeServers) {
    const Node failed = add_host({.name = "failed"});
    add_host({.name = "usable", .domain = ".lab"});
    add_host({.name = "far", .zone = "other"});
    add_host({.name = "disabled", .status = "disabled"});
    NodeManager::update_one(add_host({.name = "off"}), {set(&Node::power_state, POWER_OFF)});
    add_host({.name = "down"});
    cloud.set_host_state("down", "down");
    cloud.add_host({.name = "unsynced"});
    const auto nova = NodeManager::get_nova_client();

    EXPECT_THAT(NodeManager::get_available_node_in_node_zone(failed, nova),
                ElementsAre(Field(&kestro_client::Hypervisor::hypervisor_hostname, "usable.lab")));
    EXPECT_THAT(NodeManager::get_available_node_in_node_zone(make_node("unlisted"), nova),
                IsEmpty());
    // A node is named after its hypervisor, which libvirt names by the host's full domain name.
    const Node named_in_full = make_node(
        "full.lab", {.hypervisor_id = cloud.add_host({.name = "full", .domain = ".lab"}).id});
    EXPECT_THAT(NodeManager::get_available_node_in_node_zone(named_in_full, nova),
                Contains(Field(&kestro_client::Hypervisor::hypervisor_hostname, "usable.lab")));
}

}  // namespace
}  // namespace kestro_dravik::node
