#include "kestro_dravik/power_control/coil.hpp"

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::power_control {

CoilNumber::CoilNumber(const std::string& digits) {
    std::string_view number = text::trim(digits);
    if (number.starts_with('+') && !number.starts_with("+-")) {
        number.remove_prefix(1);
    }
    number_ = text::parse_integer(number);
}

std::int64_t CoilNumber::value() const {
    if (!number_) {
        throw ValueError("Coil should be an integer or can be casted to integer.");
    }
    return *number_;
}

}  // namespace kestro_dravik::power_control
