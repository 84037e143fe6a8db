// The scheduling product's side of plugin.hpp, as far as the console needs it: the manifests that
// list the modules of each entry group, and the modules themselves. Throws ValueError for a
// manifest, a module or an entry that breaks the contract.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kestro_client/tasks/task.hpp"
#include "toolkit/shared_library.hpp"

namespace kestro_client::tasks {

struct EntryPoint {
    std::string group;
    std::string name;
    std::string module;  // Dotted, as kestro_dravik.scheduler_tasks.server_start.
};

// Those of every manifest GROUP.txt in `folder`, by group and then in their order. A manifest has
// a line "name = module" for each; blank lines and those that begin with # are passed over.
std::vector<EntryPoint> read_manifests(const std::filesystem::path& folder);

class TaskModule {
public:
    // The module ROOT/kestro_dravik/scheduler_tasks/server_start.so of that example.
    TaskModule(const std::filesystem::path& root, const std::string& module);

    const KestroTaskPlugin& plugin() const { return *plugin_; }

    Result run(const Arguments& arguments) const;

private:
    explicit TaskModule(const std::filesystem::path& path);

    toolkit::SharedLibrary library_;
    const KestroTaskPlugin* plugin_;
};

}  // namespace kestro_client::tasks
