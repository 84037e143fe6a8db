// The power service of an Intel AMT management engine: WS-Management over HTTP, with Digest
// authentication. States are the codes of the DMTF's power state management profile.
//
// Refused credentials are a PowerDeviceAuthenticateError, and any other failure is a
// PowerDeviceClientConnectionError.
#pragma once

#include <string>
#include <string_view>

#include "kestro_dravik/power_control/clients/base.hpp"

namespace kestro_dravik::power_control::amt_engine {

// The engine listens on no other, so the port of an endpoint is ignored.
inline constexpr int port = 16992;

// Empty if the answer names none.
std::string power_status(const Endpoint& endpoint);

// The text of the first element of that name in an answer, whatever the prefix of its namespace.
std::string text_of_element(std::string_view xml, std::string_view local_name);

// Whether the engine accepted it.
bool request_power_state(const Endpoint& endpoint, std::string_view state);

}  // namespace kestro_dravik::power_control::amt_engine
