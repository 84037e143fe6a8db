// kestro-dravik-osc: what the commands of the unified client's plug-in run, with their request on
// standard input and their outcome on standard output, both in JSON.
#include <iostream>
#include <iterator>

#include <sysexits.h>

#include "kestro_dravik/cmd/launcher.hpp"
#include "kestro_dravik/osc/commands.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::cmd {
namespace {

int answer(Arguments) {
    const std::string text{std::istreambuf_iterator<char>(std::cin), {}};
    const auto request = toolkit::parse_json(text);
    if (!request) {
        throw ValueError("The request is no JSON");
    }
    std::cout << toolkit::dump_json(osc::run_command(*request).to_json()) << '\n';
    return EX_OK;
}

}  // namespace
}  // namespace kestro_dravik::cmd

int main(int argc, char** argv) {
    return kestro_dravik::cmd::run_program(argc, argv, kestro_dravik::cmd::answer);
}
