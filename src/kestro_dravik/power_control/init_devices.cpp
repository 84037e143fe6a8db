#include "kestro_dravik/power_control/init_devices.hpp"

#include <algorithm>
#include <functional>
#include <ranges>
#include <set>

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

// Those of the type: each speaks one.
std::vector<std::string> protocol_names(std::string_view control_type) {
    const auto type = std::ranges::find(devices_map(), control_type, &DeviceType::name);
    return {std::string(type->protocol)};
}

// A stored control's values are the defaults of its edit, which Enter keeps.
std::optional<questionnaire::DefaultValue> stored(const PowerControl& device,
                                                  const std::optional<std::string>& value) {
    if (!device.is_stored()) {
        return std::nullopt;
    }
    return questionnaire::DefaultValue{value.value_or("")};
}

questionnaire::QuestionPrimitive type_question(const PowerControl& device) {
    return {{.question = _("Select control name"),
             .attr = "control_type",
             .type_fn = questionnaire::validation_fns::variability(),
             .default_value = stored(device, device.control_type)},
            device_names};
}

// The protocol is one of the type's, by default its first.
std::vector<questionnaire::QuestionPrimitive> get_questions(const PowerControl& device) {
    using namespace questionnaire::validation_fns;
    const std::vector<std::string> protocols = protocol_names(device.control_type);
    const auto port =
        device.port_number ? std::optional(std::to_string(*device.port_number)) : std::nullopt;
    return {
        {{.question = _("Select protocol name"),
          .attr = "protocol_type",
          .type_fn = variability(),
          .answer_variants = protocols,
          .default_value = {{protocols.front()}}}},
        {{.question = _("Ip address or host of control"),
          .attr = "host",
          .type_fn = limited_string(255),
          .default_value = stored(device, device.host)}},
        {{.question = _("Port number of control"),
          .attr = "port_number",
          .type_fn = unsigned_int(),
          .default_value = stored(device, port)}},
        {{.question = _("Username to access control"),
          .attr = "login",
          .type_fn = limited_string(63),
          .default_value = stored(device, device.login)}},
        {{.question = _("Password to access control"),
          .attr = "password",
          .type_fn = limited_string(63),
          .default_value = stored(device, device.password.reveal()),
          .typing = questionnaire::Typing::hidden}},
        {{.question = _("Power control title"),
          .attr = "title",
          .type_fn = limited_string(50),
          .default_value = stored(device, device.title)}},
    };
}

PowerControl ask_attributes(PowerControl device) {
    const auto text_of = [](const questionnaire::Answers& answers, const char* attr) {
        return std::get<std::string>(*answers.at(attr));
    };
    device.control_type =
        text_of(questionnaire::collect_answers({type_question(device)}), "control_type");
    const questionnaire::Answers answers = questionnaire::collect_answers(get_questions(device));
    device.protocol_type = text_of(answers, "protocol_type");
    device.host = text_of(answers, "host");
    device.port_number = std::get<std::int64_t>(*answers.at("port_number"));
    device.login = text_of(answers, "login");
    device.password = text_of(answers, "password");
    device.title = text_of(answers, "title");
    return device;
}

// False, after printing `failure` and the reason, if the manager refuses the control.
bool store(const PowerControl& device, std::string_view failure) {
    try {
        PowerControlManager::validate_reachable(device);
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

// False if the operator quits before the last control. An empty answer is `preset`.
bool for_each_chosen(const std::function<std::string(const PowerControl&)>& question,
                     const std::function<void(const PowerControl&)>& act, char preset) {
    for (const PowerControl& device : PowerControlManager::get_many()) {
        const char answer = choose(question(device), "ynq", preset);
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
    if (for_each_chosen(question, edit, 'y') && all_stored) {
        echo(_("Power controls information has been successfully updated."));
    }
}

void print_assigned_nodes(const PowerControl& device) {
    std::vector<kestro_client::TableRow> rows;
    for (const Json& entry : PowerControlManager::assigned_nodes_to_dict(device)) {
        rows.push_back({std::to_string(rows.size() + 1)});
        for (const char* key : {"port", "name", "title", "power_state", "is_reserved"}) {
            rows.back().push_back(format("{}", entry.at(key)));
        }
    }
    if (!rows.empty()) {
        echo(_("Assigned nodes:"));
        echo(kestro_client::build_wrapped_table(
            {"N", _("Port"), _("Node"), _("Host Title"), _("Power State"), _("Is Reserved")},
            rows));
    }
}

enum class Deletion { declined, done, refused };

// The manager refuses a device that nodes still use.
Deletion delete_device(const PowerControl& device) {
    print_assigned_nodes(device);
    if (read_choice(_("Do you want to delete control: \"{0}\" (y/[n]/q)?", device)) != "y") {
        return Deletion::declined;
    }
    try {
        PowerControlManager::remove(device);
    } catch (const ValueError& error) {
        echo(format("{} {}", "Device could not be deleted!", error));
        return Deletion::refused;
    }
    echo(_("Power control \"{0}\" was deleted.", device));
    return Deletion::done;
}

// A deletion is never the default: it may leave a node that nothing can switch. The closing line
// says that all that was to go has gone, and is not said when nothing went.
void start_deleting_devices() {
    std::set<Deletion> outcomes;
    const auto question = [](const PowerControl& device) {
        return _("Do you want to delete this control: \"{0}\" (y/[n]/q)?", device);
    };
    const auto remove = [&](const PowerControl& device) { outcomes.insert(delete_device(device)); };
    if (for_each_chosen(question, remove, 'n') && outcomes.contains(Deletion::done) &&
        !outcomes.contains(Deletion::refused)) {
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
