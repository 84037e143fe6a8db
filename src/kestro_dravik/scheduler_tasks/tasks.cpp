#include "kestro_dravik/scheduler_tasks/tasks.hpp"

#include <algorithm>

#include "kestro_dravik/scheduler_tasks/registration.hpp"

namespace kestro_dravik::scheduler_tasks {

std::string doc(std::initializer_list<std::string_view> lines) {
    std::string text = "\n";
    for (const std::string_view line : lines) {
        text += format("    {}\n", line);
    }
    return text + "    ";
}

Registration task(Registration registration, Body body, std::vector<std::string> required) {
    registration.run = kestro_client::tasks::handle_errors(
        registration.unique_code,
        kestro_client::tasks::validate_task(std::move(required), std::move(body)));
    return registration;
}

const std::vector<Registration>& scheduled_tasks() {
    static const std::vector<Registration> all = [] {
        std::vector<Registration> tasks;
        for (auto&& group : {server_tasks(), volume_tasks(), dravik_tasks()}) {
            tasks.insert(tasks.end(), group.begin(), group.end());
        }
        return tasks;
    }();
    return all;
}

const Registration& find_task(std::string_view unique_code) {
    const auto& all = scheduled_tasks();
    const auto found = std::ranges::find(all, unique_code, &Registration::unique_code);
    if (found == all.end()) {
        throw ValueError(format("There is no task {}", unique_code));
    }
    return *found;
}

std::vector<kestro_client::tasks::EntryPoint> entry_points() {
    return kestro_client::tasks::read_manifests(BASE_DIR() / "entry_points");
}

// The build lays out share/kestro_dravik and lib/ as an installation does.
kestro_client::tasks::TaskModule load_module(const kestro_client::tasks::EntryPoint& entry_point) {
    return {BASE_DIR().parent_path().parent_path() / "lib", entry_point.module};
}

}  // namespace kestro_dravik::scheduler_tasks
