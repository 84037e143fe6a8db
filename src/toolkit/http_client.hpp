// One HTTP exchange at a time, safe in any thread. Certificates are verified, paths are sent as
// they are written, and redirects are never followed.
#pragma once

#include <memory>
#include <optional>
#include <span>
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
    http::Source streamed_body;  // In place of `body`.
    std::optional<Credentials> credentials;
    clock::Seconds timeout{60};                 // For the whole exchange, or a stream's stall.
    std::size_t max_answer_size = 256U << 20U;  // Of the body; a longer one is a ConnectionError.
    std::string ca_file;                        // By default the system's authorities.
};

http::Response send(const Request& request);

// An exchange whose answer is read piece by piece, so that it may be of any length.
class Download {
public:
    // Waits for the start of the answer.
    explicit Download(Request request);
    ~Download();

    int status() const;

    // An http::Source. A body that breaks off is a ConnectionError, never an early end.
    std::size_t read(std::span<char> buffer);

private:
    class State;

    std::unique_ptr<State> state_;
};

}  // namespace toolkit::http_client
