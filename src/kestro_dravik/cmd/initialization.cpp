#include "kestro_dravik/cmd/initialization.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include <sysexits.h>

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "kestro_dravik/log.hpp"
#include "kestro_dravik/node_initialization/init_nodes.hpp"
#include "kestro_dravik/node_initialization/recording.hpp"
#include "kestro_dravik/power_control/init_devices.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::cmd {
namespace {

using node_initialization::Hypervisor;

constexpr Logger logger{"kestro_dravik.cmd.initialization"};

int log_error(const std::exception& error) {
    logger.error("{}", error);
    return EXIT_FAILURE;
}

// A host name that the installer mistyped, before anything has been stored or switched.
class UnknownHostName : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

int run_dialog(const std::function<void()>& dialog, int (*handle_error)(const std::exception&)) {
    setup_logging();
    toolkit::interrupt::catch_signals();
    int status = EXIT_SUCCESS;
    try {
        migration::require_latest_version();
        dialog();
        toolkit::interrupt::check();
    } catch (const toolkit::KeyboardInterrupt&) {
        status = EXIT_FAILURE;
    } catch (const UnknownHostName& error) {
        std::cerr << error.what() << '\n';
        status = EX_USAGE;
    } catch (const std::exception& error) {
        status = handle_error(error);
    }
    shut_down_logging();
    return status;
}

std::set<std::string> host_names(const std::optional<std::string>& list) {
    const std::vector<std::string> names =
        text::words(text::replace_all(list.value_or(""), ",", " "));
    return {names.begin(), names.end()};
}

struct HostNames {
    std::set<std::string> chosen;  // All if none.
    std::set<std::string> excluded;
};

// Throws UnknownHostName for a name that the compute service does not list.
void check_listed(const std::vector<kestro_client::Hypervisor>& listed, const HostNames& names) {
    for (const auto& [option, given] :
         {std::pair("--hypervisors", &names.chosen), std::pair("--exclude", &names.excluded)}) {
        for (const std::string& name : *given) {
            if (std::ranges::find(listed, name, &kestro_client::Hypervisor::hypervisor_hostname) ==
                listed.end()) {
                throw UnknownHostName(
                    _("{0}: {1} is none of the compute service's hypervisors.", option, name));
            }
        }
    }
}

std::vector<Hypervisor> read_hypervisors(const HostNames& names) {
    const auto listed = kestro_client::get_admin_nova_client(CONF()).hypervisors.list();
    check_listed(listed, names);
    std::vector<Hypervisor> hypervisors;
    for (const auto& each : listed) {
        if (names.chosen.empty() || names.chosen.contains(each.hypervisor_hostname)) {
            Hypervisor hypervisor{each.id, each.hypervisor_hostname, each.host_ip};
            hypervisor.is_reserved = has_reserved_node(hypervisor);
            hypervisors.push_back(std::move(hypervisor));
        }
    }
    return hypervisors;
}

}  // namespace

int run_init_devices(toolkit::CommandLine& command_line, Arguments arguments) {
    if (const auto status = command_line.parse(arguments)) {
        return *status;
    }
    return run_dialog(power_control::init_power_devices, log_error);
}

int run_init_nodes(toolkit::CommandLine& command_line, Arguments arguments) {
    bool unattended = false;
    bool partial = false;
    std::optional<std::string> excluded;
    std::optional<std::string> chosen;
    command_line.flag("--unattended", unattended, "Switch every coil off without asking")
        .flag("--partial", partial, "Leave out the coils and hypervisors that are linked")
        .option("--exclude", excluded, "Host names, with commas, whose coils are not sought")
        .option("--hypervisors", chosen, "Host names, with commas, to take instead of all");
    if (const auto status = command_line.parse(arguments)) {
        return *status;
    }
    // One given without a host is a mistake, such as an empty variable, and not all hosts.
    for (const auto& [name, list] : {std::pair("--exclude", excluded), {"--hypervisors", chosen}}) {
        if (list && host_names(list).empty()) {
            std::cerr << _("{0} names no host.", name) << '\n';
            return EX_USAGE;
        }
    }
    const HostNames names{.chosen = host_names(chosen), .excluded = host_names(excluded)};
    const node_initialization::InitOptions options{.is_user_confirmation_needed = !unattended,
                                                   .excluded_hostnames = names.excluded,
                                                   .partial_init = partial};
    return run_dialog([&] { init_nodes(read_hypervisors(names), options); },
                      node_initialization::handle_error);
}

}  // namespace kestro_dravik::cmd
