#include "kestro_dravik/power_control/init_devices.hpp"

#include <algorithm>
#include <functional>
#include <ranges>

#include "kestro_client/helpers/table.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/sqlalchemy/types.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node/off_on_purpose.hpp"
#include "kestro_dravik/power_control/manager.hpp"
#include "kestro_dravik/power_control/operations.hpp"
#include "kestro_dravik/power_control/registry.hpp"
#include "kestro_dravik/questionnaire/api.hpp"
#include "toolkit/json.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::power_control {
namespace {

using questionnaire::choose;
using questionnaire::echo;
using questionnaire::read_choice;

constexpr Logger logger{"kestro_dravik.power_control.init_devices"};

std::vector<std::string> device_names() {
    std::vector<std::string> names;
    for (const DeviceType& type : devices_map()) {
        names.emplace_back(type.name);
    }
    return names;
}

std::vector<std::string> protocol_names() {
    return {clients_map().begin(), clients_map().end()};
}

std::vector<questionnaire::QuestionPrimitive> get_questions() {
    using namespace questionnaire::validation_fns;
    return {
        {{_("Select control name"), "control_type", variability()}, device_names},
        {{_("Select protocol name"), "protocol_type", variability()}, protocol_names},
        {{_("Ip address or host of control"), "host", limited_string(255)}},
        {{_("Port number of control"), "port_number", unsigned_int()}},
        {{_("Username to access control"), "login", limited_string(63)}},
        {{.question = _("Password to access control"),
          .attr = "password",
          .type_fn = limited_string(63),
          .typing = questionnaire::Typing::hidden}},
        {{_("Power control title"), "title", limited_string(50)}},
    };
}

PowerControl ask_attributes(PowerControl device) {
    const questionnaire::Answers answers = collect_answers(get_questions());
    const auto text_of = [&](const char* attr) { return std::get<std::string>(*answers.at(attr)); };
    device.control_type = text_of("control_type");
    device.protocol_type = text_of("protocol_type");
    device.host = text_of("host");
    device.port_number = std::get<std::int64_t>(*answers.at("port_number"));
    device.login = text_of("login");
    device.password = text_of("password");
    device.title = text_of("title");
    return device;
}

// False, after printing `failure` and the reason, if the manager refuses the control.
bool store(const PowerControl& device, std::string_view failure) {
    try {
        PowerControlManager::save(device);
        return true;
    } catch (const ValueError& error) {
        echo(format("{} {}", failure, error));
        return false;
    }
}

int start_adding_devices() {
    int added = 0;
    while (choose(_("Do you want to add a new control ([y]/n)?"), "yn", 'y') == 'y') {
        PowerControl device = ask_attributes({});
        if (device.title == "") {
            device.title = PowerControlManager::default_title(device);
        }
        added += store(device, "Device could not be added!") ? 1 : 0;
    }
    echo(_("Added {0} power controls.", added));
    return added;
}

// False if the operator quits before the last control.
bool for_each_chosen(const std::function<std::string(const PowerControl&)>& question,
                     const std::function<void(const PowerControl&)>& act) {
    for (const PowerControl& device : PowerControlManager::get_many()) {
        const char answer = choose(question(device), "ynq", 'y');
        if (answer == 'q') {
            return false;
        }
        if (answer == 'y') {
            act(device);
        }
    }
    return true;
}

void start_editing_devices() {
    bool all_stored = true;
    const auto question = [](const PowerControl& device) {
        return _("Do you want to edit this control: \"{0}\" ([y]/n/q)?", device);
    };
    const auto edit = [&](const PowerControl& device) {
        all_stored &= store(ask_attributes(device), "Device could not be edited!");
    };
    if (for_each_chosen(question, edit) && all_stored) {
        echo(_("Power controls information has been successfully updated."));
    }
}

void print_assigned_nodes(const PowerControl& device) {
    std::vector<kestro_client::TableRow> rows;
    for (const Json& entry : PowerControlManager::assigned_nodes_to_dict(device)) {
        rows.push_back({std::to_string(rows.size() + 1)});
        for (const char* key : {"port", "title", "power_state", "is_reserved"}) {
            rows.back().push_back(format("{}", entry.at(key)));
        }
    }
    if (!rows.empty()) {
        echo(_("Assigned nodes:"));
        echo(kestro_client::build_wrapped_table(
            {"N", _("Port"), _("Host Title"), _("Power State"), _("Is Reserved")}, rows));
    }
}

void delete_device(const PowerControl& device) {
    print_assigned_nodes(device);
    const auto answer = read_choice(_("Do you want to delete control: \"{0}\" ([y]/n/q)?", device));
    if (answer == "y" || answer.empty()) {
        PowerControlManager::remove(device);
        echo(_("Power control \"{0}\" was deleted.", device));
    }
}

void start_deleting_devices() {
    const auto question = [](const PowerControl& device) {
        return _("Do you want to delete this control: \"{0}\" ([y]/n/q)?", device);
    };
    if (for_each_chosen(question, delete_device)) {
        echo(_("Power controls have been successfully deleted."));
    }
}

// Whether the menu is to be shown again.
bool run_menu() {
    if (!PowerControlManager::exists() && start_adding_devices() == 0) {
        return false;
    }
    const std::string answer =
        read_choice(_("Do you want to (a)dd control, (d)elete or (e)dit existing (e/a/d/[n])?"));
    if (answer == "e") {
        start_editing_devices();
    } else if (answer == "a") {
        start_adding_devices();
    } else if (answer == "d") {
        start_deleting_devices();
    } else {
        echo(_("No changes were made to power controls."));
    }
    return answer != "a" && answer != "e" && answer != "n" && !answer.empty();
}

void print_statuses() {
    for (const PowerControl& device : PowerControlManager::get_many()) {
        try {
            echo(format("{} {}", device,
                        is_available(device) ? _("Available") : _("Not Available")));
        } catch (const PowerDeviceException& error) {
            logger.error("{}",
                         _("Failed to check availability of the control with title \"{0}\": {1}.",
                           device.title, error));
        }
    }
}

// A coil that feeds a node is switched on as that node's link, so that its history knows of it. A
// reserve node, and one that is off on purpose, stay off.
void start_up_coil(const PowerControl& device, std::int64_t coil) {
    const auto link = node::DraviksManager::find_at(device, coil);
    if (!link) {
        power_on(device, coil);
        return;
    }
    const Node node = node::NodeManager::get_instance(link->node_id);
    if (node.is_reserved == true || node::off_on_purpose(node)) {
        echo(_("Node \"{0}\" stays off: it is {1}.", node.name,
               node.is_reserved == true ? _("a reserve node") : _("off on purpose")));
        return;
    }
    node::DraviksManager::power_on(*link, toolkit::process::login_name());
}

void offer_to_start_up(const PowerControl& device) {
    const PowerResults states = get_all_coils_states(device);
    if (std::ranges::find(states, PowerResult(POWER_ON)) != states.end()) {
        return;
    }
    const std::string question =
        format("{}\n{}", _("All coils on this control: \"{0}\" are off.", device.title),
               _("Do you want to turn on all the coils on this control ([y]/n)?"));
    if (choose(question, "yn", 'y') != 'y') {
        return;
    }
    for (const std::int64_t coil : std::views::keys(coil_address_map(device))) {
        try {
            start_up_coil(device, coil);
        } catch (const std::exception& error) {
            logger.error("Coil #{0} of \"{1}\" was not switched on: {2}", coil, device.title,
                         error);
        }
    }
}

}  // namespace

std::vector<PowerControl> init_power_devices() {
    database_cipher();  // Refuses a missing key now, not after the questions of the first control.
    print_statuses();
    while (run_menu()) {
    }
    echo(_("Power control initialization has finished."));

    auto available = PowerControlManager::get_available_devices();
    std::ranges::for_each(available, offer_to_start_up);
    return available;
}

}  // namespace kestro_dravik::power_control
