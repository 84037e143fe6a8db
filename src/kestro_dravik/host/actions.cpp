#include "kestro_dravik/host/actions.hpp"

#include <future>
#include <list>

#include "kestro_dravik/host/downtime.hpp"
#include "kestro_dravik/host/exceptions.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::host {
namespace {

using node::NodeManager;
using node::NodeState;

constexpr Logger logger{"kestro_dravik.host.actions"};
constexpr Seconds first_retry_pause{30};
constexpr Seconds longest_retry_pause{300};

// `work` gives the words for its success.
void journaled(ComputeHost& host, std::string_view action,
               const std::function<std::string()>& work) {
    try {
        host.journal(action, work(), /*success=*/true);
    } catch (const std::exception& error) {
        host.journal(action, error.what(), /*success=*/false);
        throw;
    } catch (const toolkit::KeyboardInterrupt&) {
        host.journal(action, "Interrupted, because the worker was stopped", /*success=*/false);
        throw;
    }
}

void refuse_if_up(ComputeHost& host) {
    if (host.is_up()) {
        throw HostEvacuationNotAllowed(format("{} is up", host.name()));
    }
}

// The zone may have no room until its reserve node has booted or a host has been enabled, so a
// try that leaves servers behind is followed by others while the host stays down. Each takes only
// the servers still on the host: none is moved twice.
std::string evacuate_all(ComputeHost& host) {
    std::size_t moved = 0;
    Seconds pause = first_retry_pause;
    for (int retries_left = CONF().EVACUATION_RETRIES;; --retries_left) {
        const Servers servers = host.servers();
        const Failures left = evacuate(host.nova(), servers);
        moved += servers.size() - left.size();
        if (left.empty()) {
            return format("Servers evacuated: {}", moved);
        }
        const std::string reasons =
            format("Servers are left on {}: {}", host.name(), describe(left));
        if (retries_left <= 0) {
            throw EvacuationError(reasons);
        }
        logger.warning("{}. Trying again in {:g} s, {} more times at most.", reasons, pause.count(),
                       retries_left);
        clock::sleep_for(pause);
        pause = std::min(pause * 2, longest_retry_pause);
        refuse_if_up(host);
    }
}

std::string migrate_all(const ComputeHost& host, const Servers& servers,
                        const Decommission& order) {
    Failures left;
    Servers live;
    for (const Server& server : servers) {
        if (order.allow_live_migrate && is_running(server)) {
            live.push_back(server);
        } else {
            left.push_back({server, "no allowed way moves it"});
        }
    }
    std::ranges::move(live_migrate(host.nova(), live), std::back_inserter(left));
    if (order.allow_migrate) {
        left = migrate(host.nova(), servers_of(left));
    }
    if (!left.empty()) {
        throw MigrationError(format("Servers are left on {}: {}", host.name(), describe(left)));
    }
    return format("Servers migrated: {}", servers.size());
}

// Until the host shows as down, enabling its service would have servers scheduled onto it. The
// tracker ends its being off on purpose if it runs on.
void await_power_off(ComputeHost& host) {
    if (!host.await_state(NodeState::DOWN)) {
        throw HostPowerError("The host is still up after its power-off");
    }
}

// The host is closed to new servers from the making of this object on.
class HostRestart {
public:
    HostRestart(const std::string& name, const Restart& order, const Session& session)
        : host_(name, order.caller, session) {
        try {
            downtime_.emplace(host_, order.clearing);
        } catch (const std::exception&) {
            refusal_ = std::current_exception();
        }
    }

    void run() {
        journaled(host_, "dravik.reset_host", [this] {
            if (refusal_) {
                std::rethrow_exception(refusal_);
            }
            return restart();
        });
    }

private:
    // A reset that was sent and not confirmed is awaited as a confirmed one; it is settled only if
    // the host is seen going down.
    std::string restart() {
        const auto doubt = downtime_->clear_and_switch(
            [this] { return NodeManager::reset(host_.node(), host_.user_name()); });
        // It shows as up for a while after the reset, and throughout if it is very quick to boot.
        const bool went_down = host_.await_state(NodeState::DOWN);
        if (!host_.await_state(NodeState::UP)) {
            throw HostPowerError("The host is still down after its reset");
        }
        if (doubt && !went_down) {
            throw *doubt;
        }
        downtime_->settle();
        downtime_->restart_servers();
        downtime_->end();
        return went_down ? "Restarted" : "Reset, but the host never showed as down";
    }

    ComputeHost host_;
    std::optional<Downtime> downtime_;
    std::exception_ptr refusal_;
};

void restart_together(const Restart& order, const Session& session) {
    // All are closed first, lest a server be moved to a host that is about to be reset.
    std::list<HostRestart> restarts;
    for (const std::string& name : order.host_names) {
        restarts.emplace_back(name, order, session);
    }
    std::vector<std::future<void>> outcomes;
    for (HostRestart& restart : restarts) {
        outcomes.push_back(std::async(std::launch::async, [&] {
            const toolkit::logging::RequestScope scope(
                order.caller.global_request_id.value_or("-"));
            restart.run();
        }));
    }
    for (auto& outcome : outcomes) {
        outcome.get();
    }
}

}  // namespace

void run_evacuation(const Evacuation& order, const Session& session) {
    ComputeHost host(order.host_name, order.caller, session);
    journaled(host, "dravik.evacuate_host", [&] {
        refuse_if_up(host);
        return evacuate_all(host);
    });
}

void run_shutdown(const Shutdown& order, const Session& session) {
    ComputeHost host(order.host_name, order.caller, session);
    journaled(host, "dravik.shut_down_host", [&] {
        Downtime downtime(host, order.clearing);
        // An off that was sent and not confirmed is awaited as a confirmed one.
        const auto doubt = downtime.clear_and_switch(
            [&] { return NodeManager::power_off(host.node(), host.user_name()); });
        if (doubt && !host.await_state(NodeState::DOWN)) {
            throw *doubt;
        }
        await_power_off(host);
        downtime.settle();
        downtime.end();
        return "Switched off";
    });
}

void run_restart(const Restart& order, const Session& session) {
    if (!order.in_sequence) {
        restart_together(order, session);
        return;
    }
    for (const std::string& name : order.host_names) {
        HostRestart(name, order, session).run();
    }
}

void run_decommission(const Decommission& order, const Session& session) {
    ComputeHost host(order.host_name, order.caller, session);
    journaled(host, "dravik.decommission_host", [&] {
        const Servers servers = host.servers();
        if (host.is_up()) {
            return migrate_all(host, servers, order);
        }
        if (!order.allow_evacuate && !servers.empty()) {
            throw HostEvacuationNotAllowed(
                format("{} is down, and its servers may not be evacuated", host.name()));
        }
        return evacuate_all(host);
    });
}

}  // namespace kestro_dravik::host
