#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace toolkit::uuid {

// A random (version 4) UUID in canonical form: lower case, with hyphens.
std::string generate();

// The canonical form of a UUID written in either case, with all its hyphens or with none.
std::optional<std::string> normalize(std::string_view text);

}  // namespace toolkit::uuid
