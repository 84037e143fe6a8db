#include "support/program.hpp"

#include <csignal>
#include <iostream>

#include <fcntl.h>

#include "kestro_dravik/settings.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"

namespace support {
namespace {

namespace process = toolkit::process;
namespace settings = toolkit::settings;
using toolkit::Json;

// As settings::list gives them, but with the secrets, and without the texts that are not set.
Json revealed(const settings::Fields& fields) {
    Json values = settings::list(fields);
    for (const settings::Field& field : fields) {
        Json& value = values[std::string(field.key)];
        if (value == Json("")) {
            value = nullptr;
        } else if (const auto* secret = std::get_if<toolkit::Secret*>(&field.target)) {
            value = (*secret)->reveal();
        } else if (const auto* section = std::get_if<settings::Fields>(&field.target)) {
            value = revealed(*section);
        }
    }
    return values;
}

process::Command located(process::Command command) {
    command.at(0) = build_path("bin") / command.at(0);
    return command;
}

}  // namespace

ConfigFolder::ConfigFolder() {
    kestro_dravik::Settings copy = kestro_dravik::CONF();
    if (is_debug_run()) {
        copy.LOG_LEVEL = toolkit::logging::Level::debug;
    }
    write(kestro_dravik::MODULE_CONFIG_FILE, revealed(copy.fields()).dump(2));  // JSON is YAML.
}

process::Result run_program(process::Command command, process::Options options) {
    const ConfigFolder folder;
    options.environment.merge(folder.environment());
    return process::run(located(std::move(command)), options);
}

RunningProgram::RunningProgram(const process::Command& command, process::Environment environment)
    : name_(command.at(0)) {
    const auto input = toolkit::file::open("/dev/null", O_RDONLY);
    const auto output = toolkit::file::open(folder_.write("log", ""), O_WRONLY | O_APPEND);
    environment.merge(folder_.environment());
    child_.emplace(located(command), process::Streams{input.get(), output.get(), output.get()},
                   environment);
}

RunningProgram::~RunningProgram() {
    if (testing::Test::HasFailure()) {
        std::cout << "The log of " << name_ << ":\n" << log();
    }
}

std::string RunningProgram::log() const {
    return toolkit::file::read(folder_ / "log");
}

bool RunningProgram::logs(std::string_view text, std::chrono::seconds limit) const {
    return eventually([&] { return log().find(text) != std::string::npos; }, limit);
}

int RunningProgram::stop() {
    child_->send(SIGTERM);
    if (!eventually([this] { return !is_running(); })) {
        ADD_FAILURE() << name_ << " did not end on SIGTERM";
        kill();
    }
    return child_->wait();
}

void RunningProgram::kill() {
    child_->send(SIGKILL);
    child_->wait();
}

}  // namespace support
