// An Intel AMT engine, of which Debian has none. It verifies the Digest exchange, and fails the
// test for any envelope that WS-Management and the DMTF's power profile would not allow.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "kestro_dravik/db/models/power_control.hpp"
#include "support/fake_http_server.hpp"

namespace support {

// For one client at a time.
class FakeAmt {
public:
    static constexpr int port = 16992;

    FakeAmt();

    kestro_dravik::PowerControl control;  // Not stored yet.

    std::string power_state = "8";
    std::string return_value = "0";      // Of a change; any other refuses it.
    bool obeys = true;                   // Whether a change that it accepts changes the state.
    std::vector<std::string> requested;  // The states that were asked for, in order.

private:
    toolkit::http::Response answer(const HttpRequest& request);
    bool is_authorized(const HttpRequest& request);
    std::string serve(const std::string& envelope);

    const std::string user_;
    const std::string password_;
    std::set<std::string> open_nonces_;
    FakeHttpServer server_;
};

}  // namespace support
