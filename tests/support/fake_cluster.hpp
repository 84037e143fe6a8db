// A stand-in for both scripts of a storage cluster: a real program that records its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kestro_dravik/settings.hpp"
#include "support/paths.hpp"

namespace support {

class FakeCluster {
public:
    using Arguments = std::vector<std::string>;

    // Switches the feature on and names the scripts in `settings`.
    explicit FakeCluster(kestro_dravik::Settings& settings);

    // The fields of a valid storage, whose disks hold 300 GB.
    static toolkit::Json storage();

    // The shell commands that each run ends with from now on. At first there are none.
    void behave(std::string_view commands) const;

    // Of each run so far, the script's name, "cluster" or "node", and its arguments.
    std::vector<Arguments> runs() const;

private:
    TemporaryFolder folder_;
};

}  // namespace support
