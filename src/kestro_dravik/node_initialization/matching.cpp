#include "kestro_dravik/node_initialization/matching.hpp"

#include <algorithm>
#include <set>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node_initialization/exceptions.hpp"
#include "kestro_dravik/node_initialization/recording.hpp"
#include "kestro_dravik/node_initialization/watch.hpp"
#include "kestro_dravik/questionnaire/console.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::node_initialization {
namespace {

namespace interrupt = toolkit::interrupt;
using questionnaire::echo;

constexpr Logger logger{"kestro_dravik.node_initialization.matching"};

struct Walk {
    bool is_over() const { return findings.has_quit || unmatched.empty(); }

    void offer(const Coil& coil);
    void try_coil(const Coil& coil);
    void shut_down(const Coil& coil);
    void pass_over_unconfirmed(const Coil& coil, const OffNotConfirmed& error);
    void switch_on_again(const Coil& coil);
    void get_matching_with_hypervisor(const Coil& coil);
    std::vector<Hypervisor> candidates() const;

    bool is_user_confirmation_needed;
    std::vector<Hypervisor> unmatched;
    Findings& findings;
};

// The link through which a coil was switched off, with the row that the switching wrote for its
// node. The link is wrong if another host goes down with the coil, or if its node's host, watched,
// stays up.
struct Suspect {
    Contradiction contradiction;
    std::string node_name;
    bool is_watched;
};

std::optional<Suspect> suspect_of(const std::optional<Dravik>& link,
                                  const std::vector<Hypervisor>& watched) {
    if (!link) {
        return std::nullopt;
    }
    const Node node = node::NodeManager::get_instance(link->node_id);
    const std::string name = node.name.value_or("");
    auto off = node::PowerControlHistoryManager::last_action(node);
    if (off && off->action != POWER_OFF) {
        off.reset();
    }
    return Suspect{
        .contradiction = {*link, off},
        .node_name = name,
        .is_watched =
            std::ranges::find(watched, name, &Hypervisor::hypervisor_hostname) != watched.end()};
}

void Walk::offer(const Coil& coil) {
    char answer = 'y';
    if (is_user_confirmation_needed) {
        answer = questionnaire::choose(_("We are going to shutdown coil: {0} (Y/[n]/q)?", coil),
                                       "ynq", 'n');
    } else {
        echo(_("We are going to shutdown coil: {0}.", coil));
    }
    findings.has_quit = answer == 'q';
    if (answer == 'y') {
        try_coil(coil);
    }
}

void Walk::try_coil(const Coil& coil) {
    try {
        get_matching_with_hypervisor(coil);
    } catch (const MultiHypervisorsFoundError&) {
        throw;
    } catch (const OffNotConfirmed& error) {
        pass_over_unconfirmed(coil, error);
    } catch (const std::exception& error) {
        echo(_("Error while searching match {0} with any hypervisor. {1}.", coil, error));
    }
}

// What goes down now could not be told from the load of this coil. It is switched on again, lest
// its off be carried out later and pass for that of another coil; only then is it not left off.
void Walk::pass_over_unconfirmed(const Coil& coil, const OffNotConfirmed& error) {
    echo(_("{0} is not watched, as its off was not confirmed: {1}", coil, error));
    switch_on_again(coil);
}

void Walk::switch_on_again(const Coil& coil) {
    try {
        coil.power_on();
        std::erase(findings.switched_off, coil);
        echo(_("{0} has been switched on again.", coil));
    } catch (const DeviceError& failure) {
        echo(failure.what());
        echo(_("It may be off, now or later."));
    }
}

// A coil whose off was not carried out is not listed as tried. One whose off is interrupted may go
// off yet, so it is switched on again before any other coil is watched.
void Walk::shut_down(const Coil& coil) {
    findings.switched_off.push_back(coil);
    try {
        coil.shutdown();
    } catch (const DeviceError&) {
        std::erase(findings.switched_off, coil);
        throw;
    } catch (const toolkit::KeyboardInterrupt&) {
        echo(_("{0} is abandoned: its off was sent, not confirmed.", coil));
        const interrupt::Shield finishing;
        switch_on_again(coil);
        throw;
    }
}

void Walk::get_matching_with_hypervisor(const Coil& coil) {
    const std::vector<Hypervisor> answering = candidates();
    if (answering.empty()) {
        throw HypervisorNotFoundError("No hypervisor to watch, so the coil was left as it is");
    }
    interrupt::check();
    const std::optional<Dravik> link = node::DraviksManager::find_at(*coil.device, coil.coil);
    shut_down(coil);
    const std::optional<Suspect> suspect = suspect_of(link, answering);

    const std::optional<Hypervisor> found = monitor_power_off_hypervisor(answering);
    if (suspect &&
        (found ? found->hypervisor_hostname != suspect->node_name : suspect->is_watched)) {
        findings.contradicted.push_back(suspect->contradiction);
    }
    if (!found) {
        return;
    }
    const Node fed = get_node(*found);  // Before the match is announced: without it none is kept.
    echo(_("\nFound a match for {0} the coil #{1} at control: {2}\n", found->hypervisor_hostname,
           coil.coil, *coil.device));
    save_match_to_history(fed);
    findings.matches.push_back({*found, coil});
    std::erase(unmatched, *found);
}

// One that is down already would pass for the load of any coil.
std::vector<Hypervisor> Walk::candidates() const {
    std::vector<Hypervisor> answering;
    for (const Hypervisor& hypervisor : unmatched) {
        if (is_available(hypervisor)) {
            answering.push_back(hypervisor);
        } else {
            echo(_("Hypervisor \"{0}\" does not answer, so it cannot be matched to this coil.",
                   hypervisor.hypervisor_hostname));
        }
    }
    return answering;
}

}  // namespace

void get_all_matching_coils_to_hypervisors(bool is_user_confirmation_needed,
                                           std::vector<Hypervisor> hypervisors_to_initialize,
                                           const std::vector<Coil>& kso_coils, Findings& findings) {
    if (kso_coils.size() < hypervisors_to_initialize.size()) {
        logger.debug("{}", _("Hypervisors count more than coils count."));
    }
    interrupt::check();  // A Ctrl-C from before the walk is meant for the whole run.

    Walk walk{is_user_confirmation_needed, std::move(hypervisors_to_initialize), findings};
    std::set<const PowerControl*> skip_devices;
    for (const Coil& coil : kso_coils) {
        if (walk.is_over() || skip_devices.contains(coil.device)) {
            continue;
        }
        try {
            walk.offer(coil);
            interrupt::check();  // Or it would be held against the next coil's device.
        } catch (const toolkit::KeyboardInterrupt&) {
            interrupt::clear();
            if (interrupt::was_terminated()) {
                throw;
            }
            skip_devices.insert(coil.device);
        }
    }
}

}  // namespace kestro_dravik::node_initialization
