#include "kestro_dravik/cmd/initialization.hpp"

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

// All of them if none is named.
std::vector<Hypervisor> read_hypervisors(const std::set<std::string>& names) {
    std::vector<Hypervisor> hypervisors;
    for (const auto& listed : kestro_client::get_admin_nova_client(CONF()).hypervisors.list()) {
        if (names.empty() || names.contains(listed.hypervisor_hostname)) {
            Hypervisor hypervisor{listed.id, listed.hypervisor_hostname, listed.host_ip};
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
    const node_initialization::InitOptions options{.is_user_confirmation_needed = !unattended,
                                                   .excluded_hostnames = host_names(excluded),
                                                   .partial_init = partial};
    return run_dialog([&] { init_nodes(read_hypervisors(host_names(chosen)), options); },
                      node_initialization::handle_error);
}

}  // namespace kestro_dravik::cmd
