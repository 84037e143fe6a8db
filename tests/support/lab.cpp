#include "support/lab.hpp"

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "support/paths.hpp"
#include "toolkit/format.hpp"
#include "toolkit/text.hpp"

namespace support {

std::string output_of(const toolkit::process::Command& command,
                      const toolkit::process::Options& options) {
    const auto result = toolkit::process::run(command, options);
    if (result.status != 0) {
        throw std::runtime_error(toolkit::format("{} ended with status {}:\n{}{}",
                                                 toolkit::text::join(command, " "), result.status,
                                                 result.output, result.error));
    }
    return result.output;
}

namespace lab {
namespace {

std::string run_script(std::string_view script, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), source_path("tools/lab") / script);
    return output_of(arguments);
}

toolkit::process::Environment read_exports() {
    toolkit::process::Environment variables;
    for (const std::string& word : toolkit::text::words(cloud({"env"}) + devices({"env"}))) {
        if (const auto equals = word.find('='); equals != word.npos) {
            variables[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    return variables;
}

// The id of the lab in ctest's allotment, as CTEST_RESOURCE_GROUP_0_LAB gives it:
// "id:lab_21000,slots:16".
std::string allotted_lab_id() {
    const char* allotment = std::getenv("CTEST_RESOURCE_GROUP_0_LAB");
    if (allotment == nullptr) {
        return {};
    }
    const std::string_view text = allotment;
    const std::string_view id = text.substr(0, text.find(',')).substr(text.find(':') + 1);
    return std::string(id);
}

}  // namespace

void use_allotted_lab() {
    const std::string id = allotted_lab_id();
    if (id.empty()) {
        return;
    }
    const char* root = std::getenv("LAB_ROOT");
    if (root == nullptr || !id.starts_with("lab_")) {
        throw std::runtime_error(
            toolkit::format("ctest gave lab {} but with-lab did not start it", id));
    }
    const std::string folder = toolkit::format("{}/{}", root, id);
    setenv("LAB_DIR", folder.c_str(), 1);
    setenv("LAB_PORT", id.substr(4).c_str(), 1);
}

std::string cloud(std::vector<std::string> arguments) {
    return run_script("cloud", std::move(arguments));
}

std::string devices(std::vector<std::string> arguments) {
    return run_script("devices", std::move(arguments));
}

std::string variable(const std::string& name) {
    static const toolkit::process::Environment variables = read_exports();
    return variables.at(name);
}

int port(const std::string& name) {
    return std::stoi(variable(name));
}

int keystone_port() {
    const std::string url = variable("OS_AUTH_URL");
    return std::stoi(url.substr(url.rfind(':') + 1));
}

}  // namespace lab
}  // namespace support
