// What the commands of the unified client's plug-in do. The plug-in (python/) declares their
// arguments and runs kestro-dravik-osc, which gives one request of the form
//
//     {"command": "storage create", "arguments": {...}, "auth": {"token", "username", ...}}
//
// to run_command. Each acts only through our API, as the user of the client's own options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_dravik/common.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::osc {

// What the plug-in shows. Its lines come first, then the table or the error, and then the
// process ends with `exit` if there is one.
struct Outcome {
    std::vector<std::string> lines;
    Json columns;  // A table's, if there is one.
    Json values;   // One record's, or null.
    Json rows;     // A list's, or null.
    std::optional<std::string> error;
    bool is_command_error = false;  // Else the error of a client, which the plug-in lets pass.
    std::optional<int> exit;

    Json to_json() const;
};

// Never throws: what a command does not anticipate is an error of its outcome.
Outcome run_command(const Json& request);

}  // namespace kestro_dravik::osc
