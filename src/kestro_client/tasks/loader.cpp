#include "kestro_client/tasks/loader.hpp"

#include <algorithm>
#include <fstream>
#include <memory>

#include "toolkit/json.hpp"

namespace kestro_client::tasks {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> manifests_in(const fs::path& folder) {
    std::vector<fs::path> manifests;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt") {
            manifests.push_back(entry.path());
        }
    }
    std::ranges::sort(manifests);
    return manifests;
}

fs::path path_of_module(const fs::path& root, const std::string& module) {
    const auto parts = text::split(module, '.');
    fs::path path = root;
    for (const std::string& part : parts) {
        if (part.empty() || part.find('/') != std::string::npos) {
            throw ValueError(format("{} is no module name", module));
        }
        path /= part;
    }
    return path.concat(".so");
}

toolkit::SharedLibrary load(const fs::path& path) {
    try {
        return toolkit::SharedLibrary(path);
    } catch (const std::runtime_error& error) {
        throw ValueError(error.what());
    }
}

const KestroTaskPlugin* entry_of(const toolkit::SharedLibrary& library, const fs::path& path) {
    const auto entry = reinterpret_cast<KestroTaskEntry>(library.find(KESTRO_TASK_ENTRY));
    const KestroTaskPlugin* plugin = entry ? entry() : nullptr;
    if (plugin == nullptr || plugin->abi != KESTRO_TASK_ABI) {
        throw ValueError(format("{} is no module of scheduled tasks", path));
    }
    return plugin;
}

}  // namespace

std::vector<EntryPoint> read_manifests(const fs::path& folder) {
    std::vector<EntryPoint> entry_points;
    for (const fs::path& manifest : manifests_in(folder)) {
        std::ifstream lines(manifest);
        for (std::string line; std::getline(lines, line);) {
            const std::string_view kept = text::trim(line);
            if (kept.empty() || kept.starts_with('#')) {
                continue;
            }
            const auto equals = kept.find('=');
            if (equals == std::string_view::npos) {
                throw ValueError(format("{}: \"{}\" is no entry point", manifest, kept));
            }
            entry_points.push_back({.group = manifest.stem(),
                                    .name = std::string(text::trim(kept.substr(0, equals))),
                                    .module = std::string(text::trim(kept.substr(equals + 1)))});
        }
    }
    return entry_points;
}

TaskModule::TaskModule(const fs::path& root, const std::string& module)
    : TaskModule(path_of_module(root, module)) {}

TaskModule::TaskModule(const fs::path& path)
    : library_(load(path)), plugin_(entry_of(library_, path)) {}

Result TaskModule::run(const Arguments& arguments) const {
    const std::string text = toolkit::dump_json(
        toolkit::make_object({{"args", arguments.args}, {"kwargs", arguments.kwargs}}));
    const std::unique_ptr<char, void (*)(char*)> result(plugin_->run(text.c_str()),
                                                        plugin_->release);
    const auto pair = result ? toolkit::parse_json(result.get()) : std::nullopt;
    if (!pair || !pair->is_array() || pair->size() != 2 || !(*pair)[0].is_string() ||
        !(*pair)[1].is_boolean()) {
        throw ValueError(format("Task {} gave no result", plugin_->unique_code));
    }
    return {.message = (*pair)[0].get<std::string>(), .success = (*pair)[1].get<bool>()};
}

}  // namespace kestro_client::tasks
