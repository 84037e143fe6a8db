// The lab that LAB_DIR and LAB_PORT name. `make test` starts several (tools/lab/with-lab); a test
// whose peer is not up fails.
#pragma once

#include <string>
#include <vector>

#include "toolkit/process.hpp"

namespace support {

// Runs a command that must succeed and gives what it printed. Throws if it does not.
std::string output_of(const toolkit::process::Command& command,
                      const toolkit::process::Options& options = {});

namespace lab {

// Points LAB_DIR and LAB_PORT at the lab that ctest gave this test, where it gave one. Called
// before any test runs, so that every program and script that a test starts inherits them.
void use_allotted_lab();

// Run tools/lab/cloud and tools/lab/devices.
std::string cloud(std::vector<std::string> arguments);
std::string devices(std::vector<std::string> arguments);

// One of the variables that `cloud env` and `devices env` print.
std::string variable(const std::string& name);
int port(const std::string& name);

// That of OS_AUTH_URL.
int keystone_port();

}  // namespace lab
}  // namespace support
