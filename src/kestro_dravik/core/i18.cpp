#include "kestro_dravik/core/i18.hpp"

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include <libintl.h>

#include "kestro_dravik/settings.hpp"

namespace kestro_dravik {
namespace {

const char* bound_domain() {
    static const std::string domain = [] {
        std::string name(DOMAIN);
        bindtextdomain(name.c_str(), (BASE_DIR() / "locale").c_str());
        bind_textdomain_codeset(name.c_str(), "UTF-8");
        return name;
    }();
    return domain.c_str();
}

}  // namespace

void setup_translation() {
    if (const char* language = std::getenv("LANG")) {
        setenv("LANGUAGE", language, /*overwrite=*/1);
    }
    // In the plain "C" locale gettext translates nothing, and few servers have the others built.
    if (std::setlocale(LC_MESSAGES, "") == nullptr) {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
}

std::string ugettext(std::string_view message) {
    // The entry of the empty text is the catalogue's own header.
    return message.empty() ? "" : dgettext(bound_domain(), std::string(message).c_str());
}

std::vector<std::string> get_available_languages() {
    const std::filesystem::path folder = bindtextdomain(bound_domain(), nullptr);
    std::vector<std::string> languages;
    std::error_code no_folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder, no_folder)) {
        if (exists(entry.path() / "LC_MESSAGES" / format("{}.mo", DOMAIN))) {
            languages.push_back(entry.path().filename());
        }
    }
    std::ranges::sort(languages);
    return languages;
}

}  // namespace kestro_dravik
