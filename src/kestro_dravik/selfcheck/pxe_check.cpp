#include <algorithm>
#include <filesystem>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/file.hpp"

namespace kestro_dravik::selfcheck {
namespace {

namespace fs = std::filesystem;

// systemd starts the tracker under this name; see systemd/CMakeLists.txt.
constexpr std::string_view tracker_process = "kestro_dravik.cmd.start_tracker";

struct stat status_of(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        toolkit::throw_errno(format("Could not examine {}", path));
    }
    return status;
}

// The whole name, which the process list would cut to eight characters.
std::string user_name(uid_t user) {
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
    if (found == nullptr) {
        throw ValueError(format("The user {} has no name", user));
    }
    return found->pw_name;
}

std::vector<int> process_ids() {
    std::vector<int> ids;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        if (const auto id = text::parse_integer(entry.path().filename().string()); id && *id > 0) {
            ids.push_back(static_cast<int>(*id));
        }
    }
    std::ranges::sort(ids);
    return ids;
}

// The user of the first process, in the order of their ids, whose command line holds `name`. One
// that holds "grep" is a search for it, not the process itself.
std::optional<std::string> process_owner(std::string_view name) {
    for (const int id : process_ids()) {
        const fs::path process = fs::path("/proc") / std::to_string(id);
        try {
            std::string command_line = toolkit::file::read(process / "cmdline");
            std::ranges::replace(command_line, '\0', ' ');
            if (command_line.find(name) != std::string::npos &&
                command_line.find("grep") == std::string::npos) {
                return user_name(status_of(process).st_uid);
            }
        } catch (const std::system_error&) {  // It has ended meanwhile.
        }
    }
    return std::nullopt;
}

void test_pxe_folder_owner_write_permissions() {
    const fs::path folder = CONF().PXE.conf_dir;
    if (!path_exists(folder)) {
        skip(ugettext("Folder for PXE images does not exist, check config PXE parameter."));
    }
    const auto tracker_user = process_owner(tracker_process);
    if (!tracker_user) {
        skip(_("{0} process is not running. Try to run 'systemctl status kestro-dravik-tracker' "
               "to check its status.",
               tracker_process));
    }
    const struct stat status = status_of(folder);
    if (user_name(status.st_uid) != *tracker_user) {
        fail(_("{0} is not owner of PXE images folder.", *tracker_user));
    }
    if ((status.st_mode & S_IWUSR) == 0) {
        fail(_("{0} doesn't have write permissions to PXE images folder.", *tracker_user));
    }
}

void test_leases_files_exist() {
    if (std::ranges::none_of(CONF().DHCP_LEASES_FILEPATHS,
                             [](const std::string& path) { return path_exists(path); })) {
        skip(ugettext("No leases file found. Looks like you don't have a DHCP server."));
    }
}

constexpr std::array checks{
    Check{"pxe_check.PXETest.test_pxe_folder_owner_write_permissions",
          test_pxe_folder_owner_write_permissions, "Check write permissions for PXE images folder.",
          "Проверка наличия прав на запись для директории PXE образов."},
    Check{"pxe_check.PXETest.test_leases_files_exist", test_leases_files_exist,
          "Check leases files existence.", "Проверка существования .leases файлов."},
};

}  // namespace

std::span<const Check> pxe_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
