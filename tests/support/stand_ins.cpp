#include "support/stand_ins.hpp"

#include <cstdlib>

#include "toolkit/format.hpp"

namespace support {

StandIns::StandIns()
    : path_("PATH", toolkit::format("{}:{}", folder_.path(), std::string(std::getenv("PATH")))) {}

void StandIns::add(std::string_view program, std::string_view script) const {
    folder_.write(program, toolkit::format("#!/bin/sh\nfor last; do :; done\n{}\n", script), 0755);
}

}  // namespace support
