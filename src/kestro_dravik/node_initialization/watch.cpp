#include "kestro_dravik/node_initialization/watch.hpp"

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/node_initialization/exceptions.hpp"
#include "kestro_dravik/questionnaire/console.hpp"
#include "toolkit/interrupt.hpp"
#include "toolkit/ping.hpp"

namespace kestro_dravik::node_initialization {
namespace {

using questionnaire::echo;

constexpr int RETRIES = 5;
constexpr int TIMEOUT = 3;  // Seconds.
constexpr int PING_REQUESTS = 4;

bool is_pingable(const Hypervisor& kso_hypervisor) {
    return kso_hypervisor.host_ip.empty() ||
           toolkit::ping::answers(kso_hypervisor.host_ip, PING_REQUESTS);
}

// Waits, and draws a dot for each second. What follows an interrupt starts on a line of its own.
void timeout(int retry, std::string_view name) {
    toolkit::terminal::write(_("New retry # {0} of \"{1}\" started. [", retry, name));
    try {
        for (int second = 0; second < TIMEOUT; ++second) {
            toolkit::terminal::write(".");
            clock::sleep_for(Seconds(1));
        }
    } catch (const toolkit::KeyboardInterrupt&) {
        echo("");
        throw;
    }
    echo("]");
}

}  // namespace

bool is_available(const Hypervisor& kso_hypervisor) {
    echo(_("Check method availability started for: \"{0}\".", kso_hypervisor.hypervisor_hostname));
    return is_pingable(kso_hypervisor);
}

std::optional<Hypervisor> monitor_power_off_hypervisor(const std::vector<Hypervisor>& candidates) {
    for (int pass = 0; pass <= RETRIES; ++pass) {
        std::vector<Hypervisor> down = candidates;
        std::erase_if(down, is_available);
        if (down.size() > 1) {
            throw MultiHypervisorsFoundError("Found too much hypervisors that were shut down.");
        }
        if (!down.empty()) {
            return down.front();
        }
        timeout(pass + 1, "monitor power off");
    }
    return std::nullopt;
}

}  // namespace kestro_dravik::node_initialization
