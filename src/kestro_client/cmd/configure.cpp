#include "kestro_client/cmd/configure.hpp"

#include <system_error>

#include "kestro_client/helpers/crypto.hpp"
#include "kestro_client/settings.hpp"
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

}  // namespace

void process_dir(const std::filesystem::path& defaults) {
    try {
        create_directories(config_dir());
        for (const auto& entry : std::filesystem::directory_iterator(defaults)) {
            toolkit::file::create(config_dir() / entry.path().filename(),
                                  with_new_keys(toolkit::file::read(entry)), 0600);
        }
    } catch (const std::system_error& error) {
        throw ConfigureException(format("Could not install the configuration: {}.", error));
    }
}

}  // namespace kestro_client
