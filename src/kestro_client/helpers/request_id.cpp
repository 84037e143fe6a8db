#include "kestro_client/helpers/request_id.hpp"

#include "toolkit/uuid.hpp"

namespace kestro_client {
namespace {

constexpr std::string_view prefix = "req-";

}  // namespace

std::string generate_request_id() {
    return std::string(prefix) + toolkit::uuid::generate();
}

bool is_request_id(std::string_view id) {
    return id.starts_with(prefix) &&
           toolkit::uuid::normalize(id.substr(prefix.size())) == id.substr(prefix.size());
}

}  // namespace kestro_client
