// One HTTP exchange at a time, safe in any thread. Certificates are verified, paths are sent as
// they are written, and redirects are never followed.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "toolkit/clock.hpp"
#include "toolkit/http.hpp"
#include "toolkit/secret.hpp"

namespace toolkit::http_client {

// No complete answer came. An answer is never an error here, whatever its status.
class ConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Timeout : public ConnectionError {
public:
    using ConnectionError::ConnectionError;
};

struct Credentials {
    enum class Scheme { basic, digest };

    Scheme scheme;
    std::string user;
    Secret password;
};

struct Request {
    std::string method = "GET";
    std::string url;
    http::Headers headers;
    std::optional<std::string> body;
    std::optional<Credentials> credentials;
    clock::Seconds timeout{60};                 // For the whole exchange.
    std::size_t max_answer_size = 256U << 20U;  // Of the body; a longer one is a ConnectionError.
    std::string ca_file;                        // By default the system's authorities.
};

http::Response send(const Request& request);

}  // namespace toolkit::http_client
