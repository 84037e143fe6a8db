#include "kestro_dravik/node_initialization/init_nodes.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/node_initialization/exceptions.hpp"
#include "kestro_dravik/node_initialization/first_error.hpp"
#include "kestro_dravik/node_initialization/matching.hpp"
#include "kestro_dravik/node_initialization/recording.hpp"
#include "kestro_dravik/power_control/init_devices.hpp"
#include "kestro_dravik/questionnaire/console.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::node_initialization {
namespace {

using questionnaire::echo;

constexpr Logger logger{"kestro_dravik.node_initialization.init_nodes"};

struct Plan {
    std::vector<Hypervisor> hypervisors;
    std::vector<Coil> coils;
};

Plan plan_walk(Plan plan, const InitOptions& options) {
    std::set<std::string> left_out = options.excluded_hostnames;
    if (options.partial_init) {
        FilteredCoils filtered = filter_coils(plan.coils);
        plan.coils = std::move(filtered.unlinked);
        left_out.merge(filtered.linked_names);
    }
    std::erase_if(plan.hypervisors, [&](const Hypervisor& hypervisor) {
        return left_out.contains(hypervisor.hypervisor_hostname);
    });
    if (plan.hypervisors.empty()) {
        throw HypervisorNotFoundError("Hypervisors to initialize not found");
    }
    return plan;
}

void power_on_matching_nodes(Findings& findings, FirstError& errors) {
    for (const Match& match : findings.matches) {
        if (!match.hypervisor.is_reserved) {
            errors.attempt([&] {
                match.coil.power_on();
                std::erase(findings.switched_off, match.coil);
            });
        }
    }
}

void print_coils_left_off(const Findings& findings) {
    if (!findings.switched_off.empty()) {
        echo(_("These coils were tried and have not been switched on again:"));
    }
    for (const Coil& coil : findings.switched_off) {
        const auto match = std::ranges::find(findings.matches, coil, &Match::coil);
        echo(match == findings.matches.end()
                 ? _("    {0} - no match", coil)
                 : _("    {0} - hypervisor: {1}", coil, match->hypervisor.hypervisor_hostname));
    }
}

// Servers are off from the first coil on, so no failure may keep the later steps from running.
// Gives the first failure.
FirstError match_and_restore(const Plan& plan, bool is_user_confirmation_needed,
                             Findings& findings) {
    FirstError errors;
    errors.attempt([&] {
        get_all_matching_coils_to_hypervisors(is_user_confirmation_needed, plan.hypervisors,
                                              plan.coils, findings);
    });
    // Every link that the walk contradicts goes before any is stored, lest a match's new link be
    // taken for one that it contradicts.
    for (const Contradiction& contradiction : findings.contradicted) {
        errors.attempt(
            [&] { findings.replaced_links.push_back(remove_contradicted_link(contradiction)); });
    }
    for (const Match& match : findings.matches) {
        errors.attempt([&] {
            std::ranges::move(remove_links_against(match),
                              std::back_inserter(findings.replaced_links));
        });
    }
    for (const Match& match : findings.matches) {
        errors.attempt([&] {
            if (auto former_default = save_match_to_db(match)) {
                findings.replaced_links.push_back(std::move(*former_default));
            }
        });
    }
    power_on_matching_nodes(findings, errors);
    if (findings.matches.empty() && !findings.has_quit) {
        errors.attempt(
            [] { throw MatchesNotFoundError("No matches: coil -> hypervisor were be found"); });
    }
    return errors;
}

void print_summary(const Findings& findings) {
    print_coils_left_off(findings);
    if (findings.matches.empty()) {
        return;
    }
    echo(_("Found matches are:"));
    for (const auto& [hypervisor, coil] : findings.matches) {
        echo(_("    Hypervisor: {0} - match: {1}", hypervisor.hypervisor_hostname, coil.coil));
    }
    if (!findings.replaced_links.empty()) {
        echo(_("They replace these links:"));
    }
    for (const std::string& link : findings.replaced_links) {
        echo(link);
    }
}

bool has_changed_anything(const Findings& findings) {
    return !findings.matches.empty() || !findings.switched_off.empty();
}

void print_farewell() {
    echo(_("No changes were made. Exiting now."));
}

void raise_as_stopped(const FirstError& errors) {
    try {
        errors.raise();
    } catch (const toolkit::KeyboardInterrupt&) {
        throw InitializationStopped(
            _("Stopped by {0}.", toolkit::interrupt::was_terminated() ? "SIGTERM" : "Ctrl-C"));
    } catch (const std::exception& error) {
        throw InitializationStopped(error.what());
    }
}

// A reserve's coil is left off on purpose.
bool has_left_coils_off(const Findings& findings) {
    return std::ranges::any_of(findings.switched_off, [&](const Coil& coil) {
        const auto match = std::ranges::find(findings.matches, coil, &Match::coil);
        return match == findings.matches.end() || !match->hypervisor.is_reserved;
    });
}

// Why a walk that has failed in nothing ends short of what it was for, if it does.
std::optional<std::string> shortfall_of(const Findings& findings) {
    if (findings.has_quit) {
        return _("Stopped by the answer q.");
    }
    if (has_left_coils_off(findings)) {
        return _("Initialization has finished, but has left coils off.");
    }
    return std::nullopt;
}

// After what was switched and stored, the reason why the run ends. A failure, or a walk that fell
// short, is thrown to say it once what was done has been said.
void print_last_words(const Findings& findings, const FirstError& errors) {
    const bool has_changed = has_changed_anything(findings);
    if (has_changed) {
        print_summary(findings);
        raise_as_stopped(errors);
    } else {
        errors.raise();
        print_farewell();
    }
    if (const auto shortfall = shortfall_of(findings)) {
        throw InitializationStopped(*shortfall);
    }
    if (has_changed) {
        echo(_("Initialization has finished."));
    }
}

}  // namespace

void init_nodes(const std::vector<Hypervisor>& hypervisors, const InitOptions& options) {
    save_hypervisors_info_to_db(hypervisors, get_hypervisors_mac_addresses(hypervisors));
    echo(_("MAC addresses for hypervisors defined, hypervisors info stored.\n"
           "Primary initialization completed, starting advanced initialization phase."));

    const std::vector<PowerControl> power_devices = power_control::init_power_devices();
    if (power_devices.empty()) {
        throw DeviceError(
            "No available power management devices were found in registry (DB), try to add some "
            "devices first.");
    }
    const Plan plan = plan_walk({hypervisors, get_coils(power_devices)}, options);
    Findings findings;
    const FirstError errors =
        match_and_restore(plan, options.is_user_confirmation_needed, findings);
    print_last_words(findings, errors);
}

int handle_error(const std::exception& error) {
    logger.error("{}", error);
    if (dynamic_cast<const InitializationStopped*>(&error) == nullptr) {
        print_farewell();
    }
    return EXIT_FAILURE;
}

}  // namespace kestro_dravik::node_initialization
