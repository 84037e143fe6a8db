// The ground of every fake HTTP service. It shares no code with our own server.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/peers.hpp"
#include "toolkit/http.hpp"

namespace support {

struct HttpRequest {
    std::string method;
    std::string target;  // The path and the query, as they were sent.
    toolkit::http::Headers headers;
    std::string body;
};

// Records each request and answers it through `handler`, one call at a time per connection.
class FakeHttpServer {
public:
    using Handler = std::function<toolkit::http::Response(const HttpRequest&)>;

    explicit FakeHttpServer(Handler handler, const Place& place = {});

    int port() const { return peer_.port(); }
    std::string url() const;
    std::vector<HttpRequest> requests() const;

private:
    void serve(const Stream& client);

    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    TcpPeer peer_;
};

}  // namespace support
