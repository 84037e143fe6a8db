// The time for which a host is taken out of service to be switched: no new server lands on it, and
// afterwards its compute service is enabled or disabled as it was found.
#pragma once

#include <functional>
#include <optional>

#include "kestro_dravik/host/compute_host.hpp"
#include "kestro_dravik/host/tasks.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"

namespace kestro_dravik::host {

class Downtime {
public:
    // Throws, with nothing changed, if it can be foreseen that the host may not be switched.
    Downtime(ComputeHost& host, Clearing clearing);
    Downtime(const Downtime&) = delete;
    Downtime& operator=(const Downtime&) = delete;

    // Ends the downtime if `end` has not, and only logs a failure to.
    ~Downtime();

    // Moves or stops what runs on the host, as far as that is allowed, and only then calls `cut`.
    // If either fails, the servers that it has stopped are started again. A switching that was
    // sent and not confirmed is no failure: it is given, and until `settle` the compute service
    // stays disabled, as the switching may still be carried out.
    std::optional<power_control::PowerSentNotConfirmed> clear_and_switch(
        const std::function<PowerResult()>& cut);

    // The host has gone the way that the switching leads to, so nothing is left to land.
    void settle() { is_unsettled_ = false; }

    // For a host that is back: starts the servers that were stopped, or that died with the power.
    void restart_servers();

    void end();

private:
    void check_allowed(const Servers& servers) const;
    void clear();
    Servers move_away(const Servers& running);
    void stop_all(const Servers& running);

    ComputeHost& host_;
    const Clearing clearing_;
    bool has_disabled_ = false;
    bool is_unsettled_ = false;
    Servers stopped_;
    Servers abandoned_;  // On a host that is down, where there is nobody to stop them.
};

}  // namespace kestro_dravik::host
