#include "toolkit/uuid.hpp"

#include "toolkit/encoding.hpp"
#include "toolkit/random.hpp"
#include "toolkit/text.hpp"

namespace toolkit::uuid {
namespace {

std::string with_hyphens(std::string digits) {
    for (const std::size_t position : {8U, 13U, 18U, 23U}) {
        digits.insert(position, 1, '-');
    }
    return digits;
}

}  // namespace

std::string generate() {
    std::string bytes = random_bytes(16);
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
    return with_hyphens(encoding::to_hex(bytes));
}

std::optional<std::string> normalize(std::string_view text) {
    const std::string written = text::to_lower(text);
    const std::string digits = text::replace_all(written, "-", "");
    if (digits.size() != 32 || digits.find_first_not_of("0123456789abcdef") != digits.npos) {
        return std::nullopt;
    }
    std::string canonical = with_hyphens(digits);
    if (written != digits && written != canonical) {
        return std::nullopt;
    }
    return canonical;
}

}  // namespace toolkit::uuid
