#include "support/fake_http_server.hpp"

#include <optional>
#include <utility>

#include "toolkit/format.hpp"
#include "toolkit/text.hpp"

namespace support {
namespace {

namespace text = toolkit::text;

class RequestReader {
public:
    explicit RequestReader(const Stream& client) : client_(client) {}

    // No value once the client has gone.
    std::optional<HttpRequest> next() {
        const auto start = text::words(line());
        HttpRequest request;
        for (std::string field = line(); !field.empty(); field = line()) {
            const auto colon = field.find(':');
            request.headers.add(field.substr(0, colon),
                                std::string(text::trim(field.substr(colon + 1))));
        }
        request.body = request.headers.get("Transfer-Encoding") == "chunked"
                           ? chunks()
                           : take(std::stoul(request.headers.get("Content-Length").value_or("0")));
        if (closed_ || start.size() < 2) {
            return std::nullopt;
        }
        request.method = start[0];
        request.target = start[1];
        return request;
    }

private:
    bool receive_more() {
        const std::string bytes = client_.receive();
        buffer_ += bytes;
        closed_ = bytes.empty();
        return !closed_;
    }

    std::string line() {
        while (buffer_.find("\r\n") == buffer_.npos) {
            if (!receive_more()) {
                return "";
            }
        }
        std::string found = take(buffer_.find("\r\n"));
        take(2);
        return found;
    }

    std::string chunks() {
        std::string body;
        while (const std::size_t size = std::stoul("0" + line(), nullptr, 16)) {
            body += take(size);
            line();
        }
        line();
        return body;
    }

    std::string take(std::size_t size) {
        while (buffer_.size() < size && receive_more()) {
        }
        std::string taken = buffer_.substr(0, size);
        buffer_.erase(0, size);
        return taken;
    }

    const Stream& client_;
    std::string buffer_;
    bool closed_ = false;
};

std::string to_bytes(const toolkit::http::Response& response) {
    std::string head = toolkit::format("HTTP/1.1 {} Fake\r\nContent-Length: {}\r\n",
                                       response.status, response.body.size());
    for (const auto& [name, value] : response.headers) {
        head += toolkit::format("{}: {}\r\n", name, value);
    }
    return head + "\r\n" + response.body;
}

}  // namespace

FakeHttpServer::FakeHttpServer(Handler handler, const Place& place)
    : handler_(std::move(handler)), peer_([this](const Stream& client) { serve(client); }, place) {}

std::string FakeHttpServer::url() const {
    return toolkit::format("http://127.0.0.1:{}", port());
}

std::vector<HttpRequest> FakeHttpServer::requests() const {
    const std::scoped_lock lock(mutex_);
    return requests_;
}

void FakeHttpServer::serve(const Stream& client) {
    RequestReader reader(client);
    while (const auto request = reader.next()) {
        {
            const std::scoped_lock lock(mutex_);
            requests_.push_back(*request);
        }
        client.send(to_bytes(handler_(*request)));
    }
}

}  // namespace support
