// The state of the test's own process.
#pragma once

#include <optional>
#include <string>

namespace support {

// Sets an environment variable, or unsets it, while it lives.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable();

private:
    void assign(const std::optional<std::string>& value) const;

    std::string name_;
    std::optional<std::string> previous_;
};

std::size_t open_descriptor_count();

}  // namespace support
