// Bytes as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace toolkit::encoding {

// In lower case.
std::string to_hex(std::string_view bytes);

// The standard alphabet, padded.
std::string to_base64(std::string_view bytes);
std::optional<std::string> from_base64(std::string_view text);

}  // namespace toolkit::encoding
