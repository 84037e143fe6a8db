// Runs checks, for an operator who reads along and for a program that wants the record.
#pragma once

#include <iosfwd>
#include <span>

#include "kestro_client/common.hpp"
#include "kestro_client/functional/check.hpp"

namespace kestro_client::functional {

struct DetailedTestRunner {
    // Reports each check as it ends, and gives the record that docs/install.md describes.
    Json run(std::span<const Check> suite) const;

    std::ostream& report;
    bool debug = false;  // Whether a message is followed by the errors behind it.
};

}  // namespace kestro_client::functional
