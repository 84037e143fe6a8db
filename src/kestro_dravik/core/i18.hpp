// Translation of the texts that users read, from the gettext catalogues of DOMAIN in the folder
// "locale" under BASE_DIR(). A text that has no translation comes back unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik {

// Lets LANG decide the language, also for child processes, by copying it to LANGUAGE. A program
// calls it first, before it has threads.
void setup_translation();

std::string ugettext(std::string_view message);

// Translates a template and then fills it, once.
template <class... Args>
std::string _(toolkit::Template<Args...> pattern, const Args&... args) {
    const fmt::string_view english = pattern;
    try {
        return toolkit::fill(ugettext({english.data(), english.size()}), args...);
    } catch (const fmt::format_error&) {  // The translator has broken a placeholder.
        return toolkit::format(pattern, args...);
    }
}

// The languages that have a catalogue, sorted.
std::vector<std::string> get_available_languages();

}  // namespace kestro_dravik
