#include "kestro_dravik/host/downtime.hpp"

#include <algorithm>

#include "kestro_dravik/host/exceptions.hpp"
#include "kestro_dravik/host/patience.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::host {
namespace {

using node::NodeManager;

constexpr Logger logger{"kestro_dravik.host.downtime"};

constexpr const char* disabled_reason = "Dravik is switching this host";

template <class Predicate>
Servers only(Servers servers, const Predicate& holds) {
    std::erase_if(servers, std::not_fn(holds));
    return servers;
}

template <class Error>
void refuse_if_any(const Servers& servers, std::string_view what) {
    std::vector<std::string> ids;
    for (const Server& server : servers) {
        ids.push_back(server.id);
    }
    if (!ids.empty()) {
        throw Error(format("{}: {}", what, text::join(ids, ", ")));
    }
}

// NodeManager would refuse to switch their host, but only after the other servers had been stopped.
void refuse_controllers(const Servers& staying) {
    const node::ServerIds controllers = NodeManager::get_virtual_controllers();
    refuse_if_any<HostPowerError>(
        only(staying, [&](const Server& server) { return controllers.contains(server.id); }),
        "Virtual controllers would remain on the host");
}

}  // namespace

Downtime::Downtime(ComputeHost& host, Clearing clearing) : host_(host), clearing_(clearing) {
    if (!NodeManager::find_default_node_device(host_.node())) {
        throw HostPowerError("The node has no default power link");
    }
    check_allowed(host_.servers());
    if (const auto service = host_.service(); service.status == "enabled") {
        ride_out([&] { host_.nova().services.disable(service.id, disabled_reason); });
        has_disabled_ = true;
    }
}

Downtime::~Downtime() {
    try {
        end();
    } catch (const std::exception& error) {
        logger.error("The compute service of {} is left disabled: {}", host_.name(), error);
    } catch (const toolkit::KeyboardInterrupt&) {
        logger.error("The compute service of {} is left disabled.", host_.name());
    }
}

void Downtime::end() {
    if (is_unsettled_ && has_disabled_) {
        logger.warning("The compute service of {} stays disabled: its switching was sent, not "
                       "confirmed, and may still be carried out.",
                       host_.name());
    }
    if (is_unsettled_ || !std::exchange(has_disabled_, false)) {
        return;
    }
    // Whoever has disabled it again meanwhile, to decommission it say, wants it to stay so.
    if (const auto service = host_.service(); service.disabled_reason == disabled_reason) {
        ride_out([&] { host_.nova().services.enable(service.id); });
    }
}

void Downtime::check_allowed(const Servers& servers) const {
    if (clearing_.allow_evacuate) {
        refuse_controllers(only(servers, std::not_fn(is_running)));
        return;
    }
    refuse_controllers(servers);
    if (!clearing_.allow_off_vm) {
        refuse_if_any<InstancesPowerOffNotAllowed>(
            only(servers, is_running), "Servers are running that may be neither moved nor stopped");
    }
}

std::optional<power_control::PowerSentNotConfirmed> Downtime::clear_and_switch(
    const std::function<PowerResult()>& cut) {
    try {
        clear();
        if (!cut()) {
            throw HostPowerError("The power action was refused or not answered");
        }
        return std::nullopt;
    } catch (const power_control::PowerSentNotConfirmed& doubt) {
        // The device may yet carry it out, and take the servers with it.
        logger.warning("{}: {}", host_.name(), doubt);
        is_unsettled_ = true;
        return doubt;
    } catch (const std::exception&) {
        start(host_.nova(), stopped_);  // Its failures are logged; ours is the one to report.
        throw;
    }
}

void Downtime::clear() {
    // Listed anew, now that no more can be scheduled here.
    const Servers servers = host_.servers();
    check_allowed(servers);
    Servers running = only(servers, is_running);
    if (clearing_.allow_evacuate) {
        running = move_away(running);
    }
    if (host_.is_up()) {
        stop_all(running);
    } else {
        abandoned_ = running;
    }
}

// Gives those that stay, if they may be stopped instead.
Servers Downtime::move_away(const Servers& running) {
    const bool is_up = host_.is_up();
    const Failures left = (is_up ? live_migrate : evacuate)(host_.nova(), running);
    if (!left.empty() && !clearing_.allow_off_vm) {
        const std::string message = "Servers could not be moved: " + describe(left);
        if (is_up) {
            throw MigrationError(message);
        }
        throw EvacuationError(message);
    }
    refuse_controllers(servers_of(left));
    return servers_of(left);
}

void Downtime::stop_all(const Servers& running) {
    refuse_if_any<InstanceInvalidStatus>(only(running, std::not_fn(can_be_stopped)),
                                         "Servers are in a state in which they cannot be stopped");
    // One that its owner is just stopping is to stay off.
    stopped_ = only(running, [](const Server& each) { return each.task_state != "powering-off"; });
    if (const Failures left = stop(host_.nova(), running); !left.empty()) {
        throw InstanceInvalidStatus("Servers could not be stopped: " + describe(left));
    }
    refuse_if_any<InstancesPowerOffNotAllowed>(only(host_.servers(), is_running),
                                               "Servers have started on the host meanwhile");
}

void Downtime::restart_servers() {
    const Failures left =
        abandoned_.empty() ? start(host_.nova(), stopped_) : revive(host_.nova(), abandoned_);
    if (!left.empty()) {
        throw InstanceInvalidStatus("Servers could not be started: " + describe(left));
    }
}

}  // namespace kestro_dravik::host
