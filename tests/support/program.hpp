// The project's real programs, run with the settings that CONF() gives the test at that moment.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/paths.hpp"
#include "toolkit/file.hpp"
#include "toolkit/process.hpp"

namespace support {

// A configuration folder that holds those settings.
class ConfigFolder : public TemporaryFolder {
public:
    ConfigFolder();

    toolkit::process::Environment environment() const { return {{"KESTRO_CONFIG_DIR", path()}}; }
};

// Runs one of build/bin to its end. The options' environment may name another folder.
toolkit::process::Result run_program(toolkit::process::Command command,
                                     toolkit::process::Options options = {});

// One of build/bin that runs beside the test. Its log is printed if the test has failed.
class RunningProgram {
public:
    explicit RunningProgram(const toolkit::process::Command& command,
                            toolkit::process::Environment environment = {});
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();

    // All that it has printed so far.
    std::string log() const;

    // Waits for a text to appear in the log.
    [[nodiscard]] bool logs(std::string_view text,
                            std::chrono::seconds limit = std::chrono::seconds(30)) const;

    pid_t id() const { return child_->id(); }
    bool is_running() { return !child_->status_if_ended(); }

    // Sends SIGTERM and gives the status. It is killed, and the test fails, if it does not end.
    int stop();
    void kill();

private:
    std::string name_;
    ConfigFolder folder_;
    std::optional<toolkit::process::Child> child_;
};

}  // namespace support
