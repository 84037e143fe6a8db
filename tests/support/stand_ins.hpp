#pragma once

#include <string_view>

#include "support/environment.hpp"
#include "support/paths.hpp"

namespace support {

// Shell scripts that are found on the PATH before the system's programs, while it lives.
class StandIns {
public:
    StandIns();

    // In `script`, $last is the last argument: the host of a `ping`.
    void add(std::string_view program, std::string_view script) const;

private:
    TemporaryFolder folder_;
    ScopedVariable path_;
};

}  // namespace support
