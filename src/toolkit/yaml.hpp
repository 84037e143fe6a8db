// YAML files as JSON values.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "toolkit/json_fwd.hpp"

namespace toolkit::yaml {

// Names the file and the line, and never quotes the file: it may hold secrets.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every scalar but null stays the text that was written: only its reader knows whether 0700 is a
// number. An empty file is null. Throws Error, or std::system_error if the file cannot be read.
Json load(const std::filesystem::path& path);

}  // namespace toolkit::yaml
