// The configuration files, read into the settings as a program reads them at its start. The input
// is the product's own file, over the defaults' base file.

#include <cstdlib>

#include "fuzz/fuzzing.hpp"
#include "kestro_dravik/settings.hpp"
#include "support/paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const support::TemporaryFolder folder;
    static const bool configured = [] {
        folder.write(kestro_client::BASE_CONFIG_FILE,
                     "LOG_LEVEL: INFO\nKEYSTONE:\n  auth_url: http://127.0.0.1:5000/v3\n");
        return setenv("KESTRO_CONFIG_DIR", folder.path().c_str(), 1) == 0;
    }();
    folder.write(kestro_dravik::MODULE_CONFIG_FILE, fuzz::text_of(data, size), 0600);
    kestro_dravik::Settings settings;
    try {
        kestro_client::load_settings(settings.fields(), kestro_dravik::MODULE_CONFIG_FILE);
    } catch (const toolkit::settings::Error&) {
    }
    return configured ? 0 : -1;
}
