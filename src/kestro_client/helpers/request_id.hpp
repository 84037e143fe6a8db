// The ids by which the OpenStack services follow one request from each to the next.
#pragma once

#include <string>
#include <string_view>

namespace kestro_client {

std::string generate_request_id();

// They accept no other form than "req-" and a canonical UUID.
bool is_request_id(std::string_view id);

}  // namespace kestro_client
