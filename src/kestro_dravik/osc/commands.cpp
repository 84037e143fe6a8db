#include "kestro_dravik/osc/commands.hpp"

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#include <sysexits.h>

#include "kestro_client/helpers/table.hpp"
#include "kestro_client/os_clients/cinder_client.hpp"
#include "kestro_client/os_clients/dravik_client.hpp"
#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/json.hpp"
#include "toolkit/sql/errors.hpp"

namespace kestro_dravik::osc {
namespace {

using kestro_client::ClientException;
using kestro_client::DravikClient;
using toolkit::member;

// The framework's error, which it reports as it is.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client's parser takes any whole number, which a plain conversion would wrap: a version of
// 4294967296 would become 0 and drop every table.
template <std::integral Integer>
Integer whole_number(std::string_view name, const Json& value) {
    const bool fits =
        value.is_number_unsigned()
            ? std::in_range<Integer>(value.get<std::uint64_t>())
            : value.is_number_integer() && std::in_range<Integer>(value.get<std::int64_t>());
    if (!fits) {
        throw CommandError(_("ERROR: {0} {1} is out of range.", name, value));
    }
    return static_cast<Integer>(value.get<std::int64_t>());
}

struct Command {
    const Json& arguments;
    const Json& auth;
    Outcome& outcome;

    std::optional<std::string> text(std::string_view name) const {
        const Json& value = member(arguments, name);
        return value.is_null() ? std::nullopt : std::optional(toolkit::to_text(value));
    }

    std::int64_t integer(std::string_view name) const {
        return whole_number<std::int64_t>(name, arguments.at(name));
    }

    std::vector<std::int64_t> integers(std::string_view name) const {
        std::vector<std::int64_t> all;
        for (const Json& each : arguments.at(name)) {
            all.push_back(whole_number<std::int64_t>(name, each));
        }
        return all;
    }

    void say(std::string line) const { outcome.lines.push_back(std::move(line)); }
};

std::string auth_text(const Json& auth, std::string_view name) {
    const Json& value = member(auth, name);
    return value.is_string() ? value.get<std::string>() : "";
}

// The way to the cloud, of which the settings are read and nothing else: so an operator's account
// needs no right to read the service's passwords and keys. The identity service that the user's
// options name, with their region, interface and authorities, stands over that of the settings,
// which then need not be readable at all.
kestro_client::Settings cloud_of(const Json& auth) {
    kestro_client::Settings cloud;
    kestro_client::KeystoneSettings& keystone = cloud.KEYSTONE;
    const toolkit::settings::Fields way{
        {"KEYSTONE", toolkit::settings::Fields{
                         {"auth_url", &keystone.auth_url},
                         {"ca_file", &keystone.ca_file},
                         {"interface", &keystone.interface},
                         {"region_name", &keystone.region_name},
                         {"DV_SERVICE_TYPE", &keystone.DV_SERVICE_TYPE},
                     }}};
    const std::string url = auth_text(auth, "auth_url");
    try {
        require_config_dir();
        kestro_client::load_settings(way, MODULE_CONFIG_FILE,
                                     toolkit::settings::UnknownKeys::ignore);
    } catch (const toolkit::settings::Error& error) {
        if (url.empty()) {
            throw CommandError(_(
                "ERROR: {0}. Name the identity service with --os-auth-url or OS_AUTH_URL.", error));
        }
        cloud = {};
    }
    if (!url.empty()) {
        keystone.auth_url = url;
        for (const auto& [option, setting] : {std::pair("cacert", &keystone.ca_file),
                                              std::pair("region_name", &keystone.region_name),
                                              std::pair("interface", &keystone.interface)}) {
            if (std::string value = auth_text(auth, option); !value.empty()) {
                *setting = std::move(value);
            }
        }
    }
    return cloud;
}

// The user of the unified client's options.
DravikClient client_of(const Command& command) {
    const Json& auth = command.auth;
    return kestro_client::get_dravik_client(
        cloud_of(auth), {.username = auth_text(auth, "username"),
                         .user_domain_name = auth_text(auth, "user_domain_name"),
                         .password = auth_text(auth, "password"),
                         .tenant = auth_text(auth, "project_name"),
                         .project_domain_name = auth_text(auth, "project_domain_name"),
                         .token = auth_text(auth, "token")});
}

// The storage commands report the API's refusal as their own error.
template <class Call>
auto refused_as_command_error(Call call) {
    try {
        return call();
    } catch (const ClientException& error) {
        throw CommandError(ugettext(format("ERROR: {0}.", error)));
    }
}

// Checked on the machine where the command is typed.
std::optional<std::string> validated_path(const Command& command, std::string_view name) {
    auto path = command.text(name);
    std::error_code unexamined;
    if (path && !std::filesystem::exists(*path, unexamined)) {
        throw CommandError(toolkit::fill(ugettext("ERROR: path {} does not exist."), *path));
    }
    return path;
}

Json storage_headers(std::size_t count) {
    const std::vector<std::string> all = {_("Storage ID"), _("Storage Name"), _("Path for compute"),
                                          _("Path for controller")};
    return std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(count));
}

constexpr std::size_t full_table = 4;
constexpr std::size_t short_table = 2;

Json storage_values(const Json& storage) {
    return {member(storage, "id"), member(storage, "name"), member(storage, "compute_path"),
            member(storage, "controller_path")};
}

void show_storage(const Command& command, const Json& storage) {
    command.outcome.columns = storage_headers(full_table);
    command.outcome.values = storage_values(storage);
}

void storage_create(const Command& command) {
    const auto compute_path = validated_path(command, "compute_path");
    const auto controller_path = validated_path(command, "controller_path");
    const DravikClient dravik = client_of(command);
    show_storage(
        command, refused_as_command_error([&] {
            return dravik.availability_storage_create({.name = command.text("name"),
                                                       .compute_path = compute_path,
                                                       .controller_path = controller_path});
        }));
}

// Empty texts are left out, as options not given are.
std::optional<std::string> non_empty(std::optional<std::string> value) {
    return value && !value->empty() ? value : std::nullopt;
}

void storage_update(const Command& command) {
    const auto compute_path = validated_path(command, "compute_path");
    const auto controller_path = validated_path(command, "controller_path");
    const std::int64_t id = command.integer("storage_id");
    const DravikClient dravik = client_of(command);
    show_storage(command, refused_as_command_error([&] {
                     return dravik.availability_storage_update(
                         id, {.name = non_empty(command.text("name")),
                              .compute_path = non_empty(compute_path),
                              .controller_path = non_empty(controller_path)});
                 }));
}

void storage_delete(const Command& command) {
    const std::int64_t id = command.integer("storage_id");
    const DravikClient dravik = client_of(command);
    refused_as_command_error([&] { dravik.availability_storage_delete(id); });
    command.say(ugettext(format("Storage with id \"{}\" has been deleted", id)));
}

void storage_assign(const Command& command) {
    const std::int64_t id = command.integer("id");
    const bool assigns_nodes = !member(command.arguments, "node_ids").is_null();
    const auto assigned = command.integers(assigns_nodes ? "node_ids" : "storage_ids");
    const DravikClient dravik = client_of(command);
    refused_as_command_error([&] {
        if (assigns_nodes) {
            dravik.availability_storage_assign_nodes(id, assigned);
        } else {
            dravik.node_assign_availability_storages(id, assigned);
        }
    });
    command.say(assigns_nodes ? _("Nodes have been assigned.") : _("Storages have been assigned."));
}

void storage_unassign(const Command& command) {
    const std::int64_t id = command.integer("id");
    const bool unassigns_node = !member(command.arguments, "node_id").is_null();
    const std::int64_t unassigned = command.integer(unassigns_node ? "node_id" : "storage_id");
    const DravikClient dravik = client_of(command);
    refused_as_command_error([&] {
        if (unassigns_node) {
            dravik.availability_storage_unassign_node(id, unassigned);
        } else {
            dravik.node_unassign_availability_storage(id, unassigned);
        }
    });
    command.say(unassigns_node ? _("Node has been unassigned.")
                               : _("Storage has been unassigned."));
}

void storage_list(const Command& command) {
    const std::size_t count =
        member(command.arguments, "detail") == true ? full_table : short_table;
    const DravikClient dravik = client_of(command);
    const Json rows = refused_as_command_error([&] {
        Json all = Json::array();
        for (const Json& storage : dravik.availability_storages_list()) {
            Json row = storage_values(storage);
            row[0] = toolkit::to_text(row[0]);
            row.erase(row.begin() + static_cast<long>(count), row.end());
            all.push_back(std::move(row));
        }
        return all;
    });
    if (rows.empty()) {
        command.say("Storage list is empty");
        command.outcome.exit = EX_SOFTWARE;
        return;
    }
    command.outcome.columns = storage_headers(count);
    command.outcome.rows = rows;
}

// By its id, or else by its name, as the unified client finds a resource.
kestro_client::Volume find_volume(const kestro_client::CinderClient& cinder,
                                  const std::string& name_or_id) {
    try {
        return cinder.volumes.get(name_or_id);
    } catch (const kestro_client::NotFound<kestro_client::CinderClientErr>&) {
    } catch (const ValueError&) {
    }
    const auto named = cinder.volumes.list({.name = name_or_id});
    if (named.size() > 1) {
        throw CommandError(format("More than one volume exists with the name '{}'.", name_or_id));
    }
    if (named.empty()) {
        throw CommandError(format("No volume with a name or ID of '{}' exists.", name_or_id));
    }
    return named.front();
}

std::string volume_id(const Command& command, const DravikClient& dravik) {
    const auto cinder = kestro_client::get_cinder_client(dravik.session());
    return find_volume(cinder, command.text("volume").value_or("")).id;
}

void volume_mirror(const Command& command) {
    const DravikClient dravik = client_of(command);
    const std::string id = volume_id(command, dravik);
    dravik.volume_mirror(id, command.text("type") == "mirrored" ? 1 : 0);
}

kestro_client::TableRow pair_of(const Json& record, const char* first, const char* second) {
    return {toolkit::to_text(record.at(first)), toolkit::to_text(record.at(second))};
}

void volume_pv_migrate(const Command& command) {
    const DravikClient dravik = client_of(command);
    const std::string id = volume_id(command, dravik);
    if (const auto source = non_empty(command.text("source"))) {
        dravik.volume_pv_migrate(id, *source, command.text("target"));
        return;
    }
    command.say(_("Choose volume source PV"));
    const Json stats = dravik.volume_stats(id);
    std::vector<kestro_client::TableRow> segments;
    for (const Json& segment : stats.at("logical_volume").at("devices")) {
        segments.push_back(pair_of(segment, "pv", "seg_size"));
    }
    command.say(kestro_client::build_wrapped_table({_("Volume PV"), _("Segment Size")}, segments));
    const auto backends = dravik.volume_backend_list(
        toolkit::to_text(stats.at("host")), toolkit::to_text(stats.at("volume_backend_name")));
    if (backends.empty()) {
        throw CommandError(_("Volume backend not found."));
    }
    std::vector<kestro_client::TableRow> volumes;
    for (const Json& volume : backends.front().at("physical_volumes")) {
        volumes.push_back(pair_of(volume, "pv_name", "pv_free"));
    }
    command.say(kestro_client::build_wrapped_table({_("Available PV"), _("Free Size")}, volumes));
}

void db_migrate(const Command& command) {
    const Json& version = member(command.arguments, "version");
    const CommandResult result = migration::migrate(
        version.is_null() ? std::nullopt : std::optional(whole_number<int>("version", version)));
    command.say(result.message);
}

const std::map<std::string, std::function<void(const Command&)>, std::less<>> commands{
    {"storage create", storage_create},
    {"storage update", storage_update},
    {"storage delete", storage_delete},
    {"storage assign", storage_assign},
    {"storage unassign", storage_unassign},
    {"storage list", storage_list},
    {"volume mirror", volume_mirror},
    {"volume pv-migrate", volume_pv_migrate},
    {"db migrate", db_migrate},
};

}  // namespace

Json Outcome::to_json() const {
    Json answer = toolkit::make_object({{"lines", lines}});
    if (!columns.is_null()) {
        answer["columns"] = columns;
        answer[values.is_null() ? "rows" : "values"] = values.is_null() ? rows : values;
    }
    if (error) {
        answer["error"] = *error;
        answer["is_command_error"] = is_command_error;
    }
    if (exit) {
        answer["exit"] = *exit;
    }
    return answer;
}

Outcome run_command(const Json& request) {
    Outcome outcome;
    try {
        const auto found = commands.find(toolkit::to_text(member(request, "command")));
        if (found == commands.end()) {
            throw CommandError(format("Unknown command {}", member(request, "command")));
        }
        found->second({member(request, "arguments"), member(request, "auth"), outcome});
    } catch (const CommandError& error) {
        outcome.error = error.what();
        outcome.is_command_error = true;
    } catch (const toolkit::sql::OperationalError& error) {
        outcome.lines.push_back(_(DB_CONNECT_MSG, error));
        outcome.exit = EXIT_FAILURE;
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    return outcome;
}

}  // namespace kestro_dravik::osc
