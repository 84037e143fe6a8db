#include "kestro_dravik/workers/nodes_tracker/state_handlers.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/host/tasks.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node/off_on_purpose.hpp"
#include "kestro_dravik/workers/nodes_tracker/handling.hpp"
#include "kestro_dravik/workers/nodes_tracker/lease.hpp"
#include "kestro_dravik/workers/nodes_tracker/row_age.hpp"
#include "kestro_dravik/workers/nodes_tracker/vetoes.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using kestro_client::Hypervisor;
using kestro_client::NovaClient;
using kestro_client::Server;
using node::NodeManager;
using node::NodeState;
using node::PowerControlHistoryManager;

constexpr Logger logger{"kestro_dravik.workers.nodes_tracker.state_handlers"};

// For the steps whose failure must not keep the servers from being rescued.
template <class Step>
void despite_errors(Step step) {
    try {
        step();
    } catch (const std::exception& error) {
        logger.critical("{}", error);
    }
}

std::optional<Node> node_of(const std::string& hostname) {
    try {
        return NodeManager::get_one(col(&Node::name) == hostname);
    } catch (const NoResultFound& error) {
        logger.error("{}", _("Something is wrong with hypervisor \"{0}\"! Error message: {1}. "
                             "Aborting now.",
                             hostname, error));
        return std::nullopt;
    }
}

// By name, which the tracker has from the service itself: a stored id may be stale or missing.
Hypervisor hypervisor_of(const Node& node, const NovaClient& nova) {
    return nova.hypervisors.find(node.name.value());
}

bool is_up(const Node& node, const NovaClient& nova) {
    return hypervisor_of(node, nova).state == NodeState::UP;
}

NovaClient logged_in_nova_client(const std::string& request_id) {
    try {
        NovaClient nova = kestro_client::get_admin_nova_client(CONF(), request_id);
        nova.session.token();
        return nova;
    } catch (const std::exception& error) {
        logger.critical("{}", error);
        throw;
    }
}

std::vector<std::string> ids_of(const std::vector<Server>& servers) {
    std::vector<std::string> ids;
    std::ranges::transform(servers, std::back_inserter(ids), &Server::id);
    return ids;
}

// A server that has been moved away meanwhile is running, and is left alone, like one that is
// being worked on. What the compute service says of the others' power is older than the reset.
void reboot_servers(const Hypervisor& hypervisor, const std::vector<std::string>& ids,
                    const NovaClient& nova) {
    auto still_there = nova.servers.list({.all_tenants = true, .host = hypervisor.service_host});
    std::erase_if(still_there, [](const Server& server) { return server.task_state.has_value(); });
    const auto stopped = ids_of(still_there);
    for (const std::string& id : ids) {
        if (std::ranges::count(stopped, id) > 0) {
            despite_errors([&] { nova.servers.reboot(id, kestro_client::RebootType::HARD); });
        }
    }
}

// Asked before each step: an operator may switch the host off while it is being handled.
bool is_off_on_purpose(const Node& node) {
    const auto off = node::off_holding_down_host(node);
    if (off) {
        logger.info("{}", _("Skip down handler. Last action for \"{0}\" was - {1}.", node.name,
                            off->action));
    }
    return off.has_value();
}

// Whoever has reset the host or switched it on from off, such as a reserve node, is waiting for
// it, and a reset would break off its boot. A power-on that found it running is no such wait.
bool is_awaited(const PowerControlHistory& row) {
    return row.action == RESET || (row.action == POWER_ON && row.active);
}

// The ages of the nodes' newest power actions, from when this tracker first read or wrote each.
RowAges& power_action_ages() {
    static RowAges ages;
    return ages;
}

// The tracker's own action waits from the moment that it wrote it.
void note_own_power_action(const Node& node) {
    despite_errors([&] {
        const auto last = PowerControlHistoryManager::last_action(node);
        if (last && last->created_at) {
            power_action_ages().of(std::to_string(node.id), last->id, *last->created_at);
        }
    });
}

// Such a wait lasts HOST_RESTART_TIMEOUT from the row's making, at most from the tracker's first
// read of it. A hold is logged once, with its end.
bool is_held_for(const Node& node, const std::string& place, Id row, clock::Time made_at,
                 std::string_view awaited) {
    const auto [age, is_first_read] = power_action_ages().of(place, row, made_at);
    const Seconds left = CONF().HOST_RESTART_TIMEOUT - age;
    if (is_first_read && left > Seconds(0)) {
        const auto end = clock::now() + std::chrono::ceil<std::chrono::seconds>(left);
        logger.info("{}", _("Hypervisor \"{0}\" is down and held back until {1}: its {2} is "
                            "awaited.",
                            node.name, clock::format_utc(end, "%Y-%m-%d %H:%M:%S"), awaited));
    }
    return left > Seconds(0);
}

bool is_restarting(const Node& node) {
    const auto last = PowerControlHistoryManager::last_action(node);
    return last && is_awaited(*last) && last->created_at &&
           is_held_for(node, std::to_string(node.id), last->id, *last->created_at,
                       format("{}", last->action));
}

// The reset that a handling stored, which another tracker may have sent just before it stopped.
bool is_awaiting_stored_reset(const Node& node) {
    const auto handling = unfinished_handling(node);
    return handling && handling->step == FailureStep::reset && handling->reset_at &&
           is_held_for(node, format("handling {}", handling->id), handling->id, *handling->reset_at,
                       "reset");
}

// Certainly not carried out: not sent, or refused. Anything else may have switched the host.
bool reset_was_sent(const Node& node, const std::string& request_id) {
    try {
        return NodeManager::reset_failed_host(node, request_id);
    } catch (const LeaseLost&) {
        throw;  // Not sent, and the handling is no longer this tracker's to store.
    } catch (const std::exception& error) {
        logger.critical("{}", error);
        return false;
    }
}

// The reset is stored before it is sent, so that a tracker that takes over sends no second one.
// One that was certainly not carried out is stored as undone, for a repeat to send it.
void reset(const Node& node, const std::vector<std::string>& running, const std::string& request_id,
           FailureHandling& handling) {
    handling.reset_at = database_now();
    set_stopped_servers(handling, running);
    store_step(handling, FailureStep::reset);
    power_action_ages().of(format("handling {}", handling.id), handling.id, *handling.reset_at);
    if (!reset_was_sent(node, request_id)) {
        handling.reset_at.reset();
        handling.stopped_servers.reset();
        despite_errors([&] { store_step(handling, FailureStep::begun); });
    }
    note_own_power_action(node);
}

// True if the handling is over because the host has been switched off on purpose since it was
// last asked, as a reset would switch it on. A host that has come back after the reset has its
// servers rebooted, and its failure is vetoed as over: only a pass that sees the host up may close
// it, since the host may die again before then, and that is a new failure, to be reset anew.
bool reset_and_wait(const Node& node, const Hypervisor& hypervisor, const NovaClient& nova,
                    const std::string& request_id, FailureHandling& handling) {
    tracker_lease().confirm();
    const auto running = ids_of(nova.servers.list({.all_tenants = true,
                                                   .status = kestro_client::vm_states::ACTIVE,
                                                   .host = hypervisor.service_host}));
    if (is_off_on_purpose(node)) {
        return true;
    }
    reset(node, running, request_id, handling);

    clock::sleep_for(CONF().HOST_RESTART_TIMEOUT);
    if (!is_up(node, nova)) {
        return false;
    }
    tracker_lease().confirm();
    reboot_servers(hypervisor, running, nova);
    store_step(handling, FailureStep::host_back);
    throw HandlerCheckError(_("Hypervisor is alive."));
}

// What cannot be read counts as absent: an evacuation that finds no host is worse than a late one.
// The wait counts from the reserve node's start, by whichever tracker it was.
void await_room_in_zone(const Node& failed, const Node& spare, const NovaClient& nova,
                        Seconds started_ago) {
    bool has_room = false;
    despite_errors(
        [&] { has_room = !NodeManager::get_available_node_in_node_zone(failed, nova).empty(); });
    const auto reads_left =
        static_cast<int>(std::ceil((reserve_boot_time() - started_ago) / reserve_read_pause));
    for (int read = 0; !has_room && read < reads_left; ++read) {
        despite_errors([&] { has_room = is_up(spare, nova); });
        if (!has_room) {
            clock::sleep_for(reserve_read_pause);
        }
    }
}

void queue_evacuation(const Node& node, const NovaClient& nova, const FailureHandling& handling) {
    logger.debug("{}", _("Starting evacuation for \"{0}\".", node.name));
    JournalEntry entry{.object_id = node.id, .action = "dravik.evacuate"};
    tracker_lease().confirm();
    try {
        const kestro_client::TokenInfo token = nova.session.token();
        host::evacuate_host.delay(
            {.host_name = node.name.value(),
             .caller = {.token = token.auth_token, .project_id = token.project_id}},
            &host::evacuation_of_failed_host, evacuation_id(handling));
    } catch (const std::exception& error) {
        logger.critical("{}", error);
        entry.message = error.what();
        entry.success = false;
        log_node_action(entry);
        throw;
    }
    log_node_action(entry);
}

// A reserve node that a handling has started, by this tracker or one before it, is awaited for
// what is left of its boot.
void await_started_reserve(const Node& node, const NovaClient& nova,
                           const FailureHandling& handling) {
    if (!handling.reserve_node || !handling.reserve_started_at) {
        return;
    }
    const auto spare = NodeManager::find_one(col(&Node::name) == *handling.reserve_node);
    if (spare) {
        const Seconds started_ago = database_now() - *handling.reserve_started_at;
        await_room_in_zone(node, *spare, nova, std::max(started_ago, Seconds(0)));
    }
}

// Only a confirmed power-on has started the node; one that was sent may still be carried out.
void tell_start(const node::StartedReserve& started) {
    if (started.is_confirmed) {
        logger.info("{}", _("Reserved hypervisor started: \"{0}\".", started.node));
    } else {
        logger.warning("{}", _("The power-on of reserved hypervisor \"{0}\" was sent, not "
                               "confirmed: it is awaited all the same.",
                               started.node.name));
    }
}

// Whether the handling has tried a reserve node: one that it chose and that is still in the
// reserve was never asked for, as its tracker stopped in between.
bool has_tried_reserve(const FailureHandling& handling) {
    if (handling.step != FailureStep::reserve_started) {
        return false;
    }
    const auto spare = handling.reserve_node
                           ? NodeManager::find_one(col(&Node::name) == *handling.reserve_node)
                           : std::nullopt;
    return !spare || spare->is_reserved != true;
}

// Once only, whatever came of it: a node may have started although its device did not say so, so
// the start, and then the node chosen, are stored before it is asked for. A database error comes
// before anything is switched, and leaves the start to a repeat of the handling: an evacuation
// without the reserve node may find no room. Gives that error.
std::exception_ptr start_reserve_once(const Node& node, const NovaClient& nova,
                                      const std::string& request_id, FailureHandling& handling) {
    if (has_tried_reserve(handling)) {
        await_started_reserve(node, nova, handling);
        return nullptr;
    }
    logger.debug("{}", _("Starting reserved hypervisor."));
    tracker_lease().confirm();
    const FailureStep before = handling.step;
    handling.reserve_started_at = database_now();
    handling.reserve_node.reset();
    store_step(handling, FailureStep::reserve_started);
    std::optional<node::StartedReserve> started;
    try {
        started = NodeManager::start_up_reserved_node(node, request_id, [&](const Node& spare) {
            handling.reserve_node = spare.name;
            store_step(handling, FailureStep::reserve_started);
        });
    } catch (const sql::Error& error) {
        logger.critical("{}", error);
        handling.reserve_started_at.reset();
        handling.reserve_node.reset();
        despite_errors([&] { store_step(handling, before); });
        return std::current_exception();
    } catch (const LeaseLost&) {
        throw;
    } catch (const std::exception& error) {
        logger.critical("{}", error);
    }
    if (!started) {
        // Tried and not carried out, which a repeat leaves out too.
        handling.reserve_node.reset();
        despite_errors([&] { store_step(handling, FailureStep::reserve_started); });
        return nullptr;
    }
    tell_start(*started);
    await_room_in_zone(node, started->node, nova, Seconds(0));
    return nullptr;
}

void reserve_up_and_autoevacuate(const Node& node, const NovaClient& nova,
                                 const std::string& request_id, FailureHandling& handling) {
    if (is_off_on_purpose(node)) {
        store_step(handling, FailureStep::off_on_purpose);
        return;
    }
    const std::exception_ptr reserve_left = start_reserve_once(node, nova, request_id, handling);
    // The worker would refuse a host that has come back meanwhile, and leave its servers stopped.
    bool is_back = false;
    despite_errors([&] { is_back = is_up(node, nova); });
    if (is_back) {
        throw HandlerCheckError(_("Hypervisor is alive."));
    }
    queue_evacuation(node, nova, handling);
    if (reserve_left) {
        std::rethrow_exception(reserve_left);
    }
    store_step(handling, FailureStep::evacuation_queued);
}

// A host without a node may be one that the node syncer has not yet followed through a rename, so
// its failure waits for the node.
bool is_held_back(const std::string& hostname) {
    const auto node = NodeManager::find_one(col(&Node::name) == hostname);
    if (!node) {
        logger.error("{}", _("Hypervisor \"{0}\" is down and has no node. Its failure is handled "
                             "once it has one.",
                             hostname));
        return true;
    }
    return is_restarting(*node) || is_awaiting_stored_reset(*node);
}

bool has_acted(const std::string& hostname) {
    const auto node = NodeManager::find_one(col(&Node::name) == hostname);
    const auto handling = node ? unfinished_handling(*node) : std::nullopt;
    return handling && handling->is_open() && handling->step != FailureStep::begun;
}

// Before the checks, so that a tracker that takes over knows the failure, whatever became of
// them. Another tracker's handling is carried on, and said so.
void begin_handling(const std::string& hostname) {
    tracker_lease().confirm();
    const Node node = NodeManager::get_one(col(&Node::name) == hostname);
    const std::string& tracker = tracker_lease().holder();
    const FailureHandling handling = open_handling(node, tracker);
    if (handling.began_by != tracker) {
        logger.warning("{}", _("Hypervisor \"{0}\": its handling, begun by tracker {1} at {2}, is "
                               "carried on from its step \"{3}\".",
                               node.name, handling.began_by,
                               clock::format_utc(handling.created_at.value_or(clock::Time{}),
                                                 "%Y-%m-%d %H:%M:%S"),
                               handling.step));
    }
}

}  // namespace

const std::map<std::string_view, StateHandler>& STATE_HANDLERS() {
    static const std::map<std::string_view, StateHandler> handlers{
        {NodeState::DOWN,
         {.action = on_node_down_handler,
          .check = validate_on_down_handler,
          .check_all = validate_on_down_handler_all,
          .on_seen = read_status_files,
          .is_held_back = is_held_back,
          .begin = begin_handling,
          .has_acted = has_acted}},
        {NodeState::UP, {.action = on_node_up_handler}},
    };
    return handlers;
}

void on_node_down_handler(const std::string& hostname) {
    logger.debug("{}", _("on_node_down_handler is running for hypervisor: \"{0}\".", hostname));
    // Gone since it was held back: the change stays, to be handled once the node is back.
    const Node node = NodeManager::get_one(col(&Node::name) == hostname);
    const std::string request_id = generate_request_id();
    FailureHandling handling = open_handling(node, tracker_lease().holder());
    log_node_action({.object_id = node.id,
                     .action = "dravik.node_down_handler_started",
                     .request_id = request_id});
    if (is_off_on_purpose(node)) {
        store_step(handling, FailureStep::off_on_purpose);
        return;
    }

    const NovaClient nova = logged_in_nova_client(request_id);
    // The checks may have taken minutes, and a host that is back must not be reset.
    const Hypervisor hypervisor = hypervisor_of(node, nova);
    if (hypervisor.state == NodeState::UP) {
        throw HandlerCheckError(_("Hypervisor is alive."));
    }
    const bool needs_reset =
        CONF().ALLOW_HOST_AUTO_POWER_OFF && handling.step == FailureStep::begun;
    if (needs_reset && reset_and_wait(node, hypervisor, nova, request_id, handling)) {
        store_step(handling, FailureStep::off_on_purpose);
        return;
    }
    reserve_up_and_autoevacuate(node, nova, request_id, handling);
}

void on_node_up_handler(const std::string& hostname) {
    logger.debug("{}", _("on_node_up_handler is running for hypervisor: \"{0}\".", hostname));
    const auto node = node_of(hostname);
    if (!node) {
        return;
    }
    node::settle_off(
        *node, {.state = NodeState::UP, .listed_at = clock::uptime(), .is_confirmed_up = true});
    auto handling = unfinished_handling(*node);
    if (!handling) {
        return;
    }
    tracker_lease().confirm();
    // Whatever became of the evacuation: the worker refuses a host that is up.
    if (const auto stopped = stopped_servers(*handling); !stopped.empty()) {
        const NovaClient nova = kestro_client::get_admin_nova_client(CONF());
        reboot_servers(hypervisor_of(*node, nova), stopped, nova);
    }
    store_step(*handling, FailureStep::host_back);
}

}  // namespace kestro_dravik::nodes_tracker
