#include "kestro_client/api/filters.hpp"

#include "kestro_client/api/exceptions.hpp"

namespace kestro_client::api {

std::optional<std::int64_t> count_from_query(const Request& request, std::string_view name) {
    for (const auto& [each, value] : request.query()) {
        if (each == name) {
            const auto count = text::parse_integer(value);
            if (!count || *count < 0) {
                throw HTTPBadRequest(format("'{}' must be an integer of at least 0.", name));
            }
            return count;
        }
    }
    return std::nullopt;
}

}  // namespace kestro_client::api
