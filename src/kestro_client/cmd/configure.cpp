#include "kestro_client/cmd/configure.hpp"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "kestro_client/helpers/crypto.hpp"
#include "kestro_client/settings.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/file.hpp"

namespace kestro_client {
namespace {

constexpr std::string_view key_placeholder = "@NEW_KEY@";

std::string with_new_keys(std::string content) {
    for (auto at = content.find(key_placeholder); at != content.npos;
         at = content.find(key_placeholder, at)) {
        content.replace(at, key_placeholder.size(), AesEngine::generate_key().reveal());
    }
    return content;
}

namespace fs = std::filesystem;

constexpr auto folder_mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;

// Others may read the folder's list of files, but nobody else may put one of their own there. The
// folder is never open to more than that, whatever the umask: a broader mode would be narrowed
// only after others could have written.
void make_settings_folder(const fs::path& folder) {
    if (folder.has_parent_path()) {
        create_directories(folder.parent_path());
    }
    if (mkdir(folder.c_str(), static_cast<mode_t>(folder_mode)) == 0) {
        permissions(folder, folder_mode);  // Gives back what a narrow umask has taken.
    } else if (errno != EEXIST) {
        toolkit::throw_errno(format("Could not make {}", folder));
    }
}

}  // namespace

void process_dir(const std::filesystem::path& defaults) {
    try {
        make_settings_folder(config_dir());
        for (const auto& entry : std::filesystem::directory_iterator(defaults)) {
            toolkit::file::create(config_dir() / entry.path().filename(),
                                  with_new_keys(toolkit::file::read(entry)), 0600);
        }
    } catch (const std::system_error& error) {
        throw ConfigureException(format("Could not install the configuration: {}.", error));
    }
}

}  // namespace kestro_client
