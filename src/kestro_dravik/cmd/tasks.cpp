#include "kestro_dravik/cmd/tasks.hpp"

#include <iterator>

#include "kestro_client/helpers/table.hpp"
#include "kestro_client/tasks/loader.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/scheduler_tasks/tasks.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::cmd {
namespace {

namespace tasks = kestro_client::tasks;

constexpr int failed_status = 1;

std::string groups_of(const KestroTaskPlugin& plugin) {
    std::vector<std::string> groups;
    for (const char* const* group = plugin.subject_groups; *group != nullptr; ++group) {
        groups.emplace_back(*group);
    }
    return text::join(groups, ", ");
}

tasks::Arguments parse_arguments(const std::string& kwargs, const std::string& args) {
    const auto keyword = toolkit::parse_json(text::trim(kwargs).empty() ? "{}" : kwargs);
    if (!keyword || !keyword->is_object()) {
        throw ValueError("The keyword arguments are no JSON object");
    }
    const auto positional = toolkit::parse_json(args);
    if (!positional || !positional->is_array()) {
        throw ValueError("The positional arguments are no JSON array");
    }
    return {.args = *positional, .kwargs = *keyword};
}

}  // namespace

CommandResult task_list() {
    std::vector<kestro_client::TableRow> rows;
    for (const tasks::EntryPoint& entry_point : scheduler_tasks::entry_points()) {
        const tasks::TaskModule module = scheduler_tasks::load_module(entry_point);
        const KestroTaskPlugin& plugin = module.plugin();
        rows.push_back({entry_point.group, plugin.unique_code, plugin.subject_type,
                        groups_of(plugin), plugin.timeout ? format("{}", plugin.timeout) : "",
                        plugin.title_en});
    }
    return {
        .message = kestro_client::build_wrapped_table(
            {_("Group"), _("Code"), _("Subject"), _("Groups"), _("Timeout"), _("Title")}, rows)};
}

CommandResult task_run(const std::string& unique_code, std::istream& kwargs,
                       const std::string& args) {
    const tasks::Arguments arguments =
        parse_arguments({std::istreambuf_iterator<char>(kwargs), {}}, args);
    for (const tasks::EntryPoint& entry_point : scheduler_tasks::entry_points()) {
        if (entry_point.name == unique_code) {
            const tasks::Result result = scheduler_tasks::load_module(entry_point).run(arguments);
            return {.status = result.success ? EX_OK : failed_status,
                    .message = toolkit::dump_json(Json::array({result.message, result.success}))};
        }
    }
    return {.status = EX_USAGE, .message = _("There is no task {0}.", unique_code)};
}

}  // namespace kestro_dravik::cmd
