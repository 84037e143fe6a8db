#include <filesystem>
#include <system_error>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"
#include "toolkit/json.hpp"
#include "toolkit/yaml.hpp"

namespace kestro_dravik::selfcheck {
namespace {

namespace fs = std::filesystem;

// The sections without which nothing works, and the key that each must hold.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> required_sections{{
    {"KEYSTONE", ""},
    {"DB", "NAME"},
    {"PXE", "conf_dir"},
}};

// The top-level entries of both files, those of the module file replacing the base file's whole. A
// file that cannot be read is left out; one that is empty is as wrong as one that is malformed.
Json merged_sections(const std::array<fs::path, 2>& files) {
    Json merged = Json::object();
    for (const fs::path& file : files) {
        try {
            const Json sections = toolkit::yaml::load(file);
            if (sections.is_null()) {
                throw toolkit::yaml::Error(format("{}: the file holds no settings", file));
            }
            if (!sections.is_object()) {
                throw toolkit::yaml::Error(format("{}: the settings are no mapping", file));
            }
            for (const auto& [name, section] : sections.items()) {
                merged[name] = section;
            }
        } catch (const std::system_error&) {
        }
    }
    return merged;
}

bool holds(const Json& sections, std::string_view name, std::string_view key) {
    const auto section = sections.find(name);
    if (section == sections.end()) {
        return false;
    }
    return key.empty() || (section->is_object() && section->contains(key));
}

// Whoever may write the folder or a file could choose the scripts that the services run and where
// they send their passwords.
void require_only_owner_writes(const std::vector<fs::path>& paths) {
    constexpr auto others_write = fs::perms::group_write | fs::perms::others_write;
    for (const fs::path& path : paths) {
        if ((fs::status(path).permissions() & others_write) != fs::perms::none) {
            fail(_("Others than its owner may write {0}: run 'chmod go-w {0}'.", path.string()));
        }
    }
}

void test_config_file_existence() {
    const fs::path config_dir = kestro_client::config_dir();
    const std::array<fs::path, 2> files{config_dir / kestro_client::BASE_CONFIG_FILE,
                                        config_dir / MODULE_CONFIG_FILE};
    std::vector<std::string> missing;
    for (const fs::path& file : files) {
        if (!path_exists(file)) {
            missing.push_back(file.string());
        }
    }
    if (!missing.empty()) {
        fail(_("Following configuration files are not found: {0}.", text::join(missing, ", ")));
    }
    require_only_owner_writes({config_dir, files[0], files[1]});
    const Json sections = merged_sections(files);
    for (const auto& [name, key] : required_sections) {
        if (!holds(sections, name, key)) {
            fail(ugettext(
                "Error. Invalid config file! Check existence of sections in config file."));
        }
    }
}

constexpr std::array checks{
    Check{"conf_check.ConfigFileTest.test_config_file_existence", test_config_file_existence,
          "Check base and module configuration files.",
          "Проверка базового и модульного конфигурационного файла."},
};

}  // namespace

std::span<const Check> conf_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
