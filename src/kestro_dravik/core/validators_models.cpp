#include "kestro_dravik/core/validators_models.hpp"

#include "kestro_dravik/core/i18.hpp"
#include "toolkit/ip.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_dravik {

TextChecker fits_limit(std::size_t field_min, std::size_t field_max) {
    return [=](std::string_view field_name, const std::string& value) -> Refusal {
        const std::size_t length = text::length(value);
        if (field_min < length && length <= field_max) {
            return std::nullopt;
        }
        return _("Field {0} must be less than or equal {1} characters long.", field_name,
                 field_max);
    };
}

NumberChecker int_check(Bounds bounds) {
    return [=](std::string_view field_name, std::int64_t value) -> Refusal {
        if (bounds.max_value && value > *bounds.max_value) {
            return _("Field {0} must be less than or equal to {1}.", field_name, bounds.max_value);
        }
        if (bounds.min_value && value < *bounds.min_value) {
            return _("Field {0} must be greater than or equal to {1}.", field_name,
                     bounds.min_value);
        }
        return std::nullopt;
    };
}

Refusal is_uuid(std::string_view field_name, const std::string& value) {
    if (toolkit::uuid::normalize(value)) {
        return std::nullopt;
    }
    return _("Field {0} must be UUID.", field_name);
}

Refusal is_cidr(std::string_view field_name, const std::string& value) {
    if (!toolkit::ip::is_network(value)) {
        return _("Field {0} must contain a valid network.", field_name);
    }
    if (value.find('/') == value.npos) {
        return _("Field {0} must contain network mask.", field_name);
    }
    return std::nullopt;
}

}  // namespace kestro_dravik
