#include <cstdlib>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"

namespace kestro_dravik::selfcheck {
namespace {

namespace fs = std::filesystem;

// Where a child process started by name would find the program, as the shell's `command -v`.
std::optional<fs::path> program_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    for (const std::string& folder : text::split(path != nullptr ? path : "/usr/bin:/bin", ':')) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
        std::error_code unexaminable;
        if (fs::is_regular_file(candidate, unexaminable) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

void check_command(std::string_view program) {
    const auto found = program_on_path(program);
    if (!found) {
        fail(_("Warning! Command {0} hasn't been found. Full module functionality isn't "
               "guaranteed.",
               program));
    }
    pass(found->string());
}

constexpr std::array checks{
    Check{"ping_arp_check.PingArpTest.test_ping_command", [] { check_command("ping"); },
          "Check ping command availability.", "Проверка наличия команды ping."},
    Check{"ping_arp_check.PingArpTest.test_arp_command", [] { check_command("arp"); },
          "Check arp command availability.", "Проверка наличия команды arp."},
};

}  // namespace

std::span<const Check> ping_arp_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
