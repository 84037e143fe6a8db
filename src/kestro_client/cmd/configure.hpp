// Lays a product's default configuration down in the configuration folder.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace kestro_client {

class ConfigureException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes the configuration folder, 0750, unless it is there. Installs each file of `defaults` that
// it lacks, readable by its owner only, with a new key in place of each @NEW_KEY@. It never touches
// a file that is there.
void process_dir(const std::filesystem::path& defaults);

}  // namespace kestro_client
