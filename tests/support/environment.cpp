#include "support/environment.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace support {

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) {
        previous_ = previous;
    }
    assign(value);
}

ScopedVariable::~ScopedVariable() {
    assign(previous_);
}

void ScopedVariable::assign(const std::optional<std::string>& value) const {
    if (value) {
        setenv(name_.c_str(), value->c_str(), /*overwrite=*/1);
    } else {
        unsetenv(name_.c_str());
    }
}

std::size_t open_descriptor_count() {
    using Listing = std::filesystem::directory_iterator;
    return static_cast<std::size_t>(std::distance(Listing("/proc/self/fd"), Listing()));
}

}  // namespace support
