// Where the records of a process go.
#pragma once

#include <string>

namespace kestro_dravik {

struct LogOptions {
    bool debug = false;   // Overrides LOG_LEVEL.
    std::string logfile;  // Written besides the console, unless it is empty.
};

// Throws if the settings or the log file cannot be used.
void setup_logging(const LogOptions& options = {});

// Leaves only the console, after giving the error reports that are under way time to leave.
void shut_down_logging();

}  // namespace kestro_dravik
