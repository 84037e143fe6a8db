// An HTTP/1.1 server. One thread does all reading and writing, so a slow client costs no thread;
// each request is decided on and answered in a thread of its own, where the application may block.
// A client at its limit of connections that opens one more loses the one of its own that has waited
// longest for the head of a request instead, or the new one if none of them waits for one.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "toolkit/clock.hpp"
#include "toolkit/http.hpp"

namespace toolkit::http_server {

// The server cannot listen, or cannot use its certificate.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Request {
    std::string method;
    std::string target;  // The path and the query, as they were sent.
    http::Headers headers;
    std::string body;
    std::string remote_address;
};

// Whose a body is, as far as the memory that bodies may take goes.
struct BodyHolder {
    std::string name;
    bool is_privileged = false;  // Held to no share, and with room kept for it alone.
};

// An answer in place of the body, or who is to hold it.
using HeadDecision = std::variant<http::Response, BodyHolder>;

// Called by many threads at once.
class Application {
public:
    virtual ~Application() = default;

    virtual http::Response answer(Request request) const = 0;

    // Sees the request line and the headers of a request that has a body, before the body is
    // read; its `body` is empty. An answer given here is sent in place of `answer`'s, the body is
    // never read, and the connection is closed. By default the client's address holds the body.
    virtual HeadDecision decide_on_head(const Request& head) const {
        return BodyHolder{head.remote_address};
    }

    // Words the server's own answer to a request that is malformed or too large, or that `answer`
    // threw for.
    virtual http::Response refuse(int status, std::string_view reason) const = 0;
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;          // Zero leaves the choice to the kernel.
    std::string certfile;  // Both in PEM. With either one, the server speaks TLS or not at all.
    std::string keyfile;
    std::size_t max_header_size = 32U << 10U;
    std::size_t max_body_size = 1U << 20U;
    std::size_t max_held_bodies = 64U << 20U;   // Bytes, for all connections; beyond that 503.
    std::size_t max_holder_bodies = 4U << 20U;  // Of those, for one holder that is not privileged.
    std::size_t reserved_bodies = 16U << 20U;   // Beyond them, for privileged holders alone.
    std::size_t max_connections = 4096;         // Further ones wait to be accepted.
    std::size_t max_client_connections = 1000;  // From one address, as said above.
    std::size_t max_handlers = 1000;            // Further requests wait for one of them to end.
    clock::Seconds header_timeout{10};          // To send the request line and the headers.
    clock::Seconds client_timeout{60};          // To send one whole request, or to take one answer.
};

class Server {
public:
    // Listens at once. The application must outlive the server.
    Server(const Application& application, const Options& options);
    ~Server();

    int port() const;

    // Serves until the process is asked to stop, and then finishes the requests that are running.
    void run();

private:
    class Listener;

    std::unique_ptr<Listener> listener_;
};

}  // namespace toolkit::http_server
