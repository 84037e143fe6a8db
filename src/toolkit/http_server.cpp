#include "toolkit/http_server.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <fcntl.h>

#include "toolkit/interrupt.hpp"
#include "toolkit/logging.hpp"
#include "toolkit/process.hpp"
#include "toolkit/thread_pool.hpp"

namespace toolkit::http_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = beast::http;

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using boost::system::system_error;

constexpr logging::Logger logger{"toolkit.http_server"};
constexpr auto use_result = asio::as_tuple(use_awaitable);
constexpr std::chrono::milliseconds accept_pause{50};
constexpr std::chrono::seconds linger_limit{2};
constexpr std::size_t drain_size = 4096;  // Bytes, for what a closing client still sends.
constexpr std::size_t crowd =
    100;  // Connections at once, far more than a cloud's own callers open.

// What all connections of a server share. Only `application` is used outside the serving thread.
struct Shared {
    const Application& application;
    const Options options;
    ThreadPool handlers{options.max_handlers};
    std::set<beast::tcp_stream*> reading;  // These have no request to finish.
    std::size_t held_bodies = 0;           // Bytes, promised to the requests that read or hold one.
    std::unordered_map<std::string, std::size_t> held_by;  // Of those, by each holder.
    bool stopping = false;
    // By client address, the connections that wait for the head of a request, the longest waiting
    // first.
    std::map<std::pair<std::string, std::uint64_t>, beast::tcp_stream*> awaiting_head;
    std::uint64_t head_waits_begun = 0;  // Which orders them.
};

std::size_t held_by(const Shared& shared, const std::string& holder) {
    const auto found = shared.held_by.find(holder);
    return found == shared.held_by.end() ? 0 : found->second;
}

// The bytes that one request's body may take of what all connections may hold. A holder that is
// not privileged takes no more than its share, and never the room kept for the privileged ones, so
// that no crowd of others can keep them from being served.
class BodyShare {
public:
    explicit BodyShare(Shared& shared) : shared_(shared) {}
    BodyShare(const BodyShare&) = delete;
    BodyShare& operator=(const BodyShare&) = delete;
    ~BodyShare() { release(); }

    // False if they are not to be had just now. Taken once.
    bool take(const BodyHolder& holder, std::size_t bytes) {
        const Options& options = shared_.options;
        const bool fits =
            holder.is_privileged
                ? shared_.held_bodies + bytes <= options.max_held_bodies + options.reserved_bodies
                : shared_.held_bodies + bytes <= options.max_held_bodies &&
                      held_by(shared_, holder.name) + bytes <= options.max_holder_bodies;
        if (!fits) {
            return false;
        }
        holder_ = holder.name;
        shared_.held_by[holder_] += bytes;
        shared_.held_bodies += bytes;
        bytes_ = bytes;
        return true;
    }

    // Once the body is gone, before the answer is written: a client that has its answer finds
    // the room free again.
    void release() {
        if (bytes_ == 0) {
            return;
        }
        const auto held = shared_.held_by.find(holder_);
        held->second -= bytes_;
        if (held->second == 0) {
            shared_.held_by.erase(held);
        }
        shared_.held_bodies -= bytes_;
        bytes_ = 0;
    }

private:
    Shared& shared_;
    std::string holder_;
    std::size_t bytes_ = 0;
};

struct Refusal {
    int status;
    std::string_view reason;
};

// None where the client has gone or fallen silent.
std::optional<Refusal> refusal_for(const beast::error_code& failure) {
    if (failure == wire::error::body_limit) {
        return Refusal{413, "The request body is too large."};
    }
    if (failure == wire::error::header_limit || failure == wire::error::buffer_overflow) {
        return Refusal{431, "The request headers are too large."};
    }
    if (failure.category() != make_error_code(wire::error::bad_target).category() ||
        failure == wire::error::end_of_stream || failure == wire::error::partial_message) {
        return std::nullopt;
    }
    return Refusal{400, "The request is not valid HTTP."};
}

// What the application makes of a request, or its refusal if that throws.
template <class Ask>
std::invoke_result_t<Ask> asked_safely(const Application& application, const Ask& ask) {
    const interrupt::Shield shield;
    try {
        return ask();
    } catch (const std::exception& error) {
        logger.exception(error, "A request failed: {}", error);
        return application.refuse(500, "The request failed.");
    }
}

wire::response<wire::string_body> to_wire(http::Response response) {
    wire::response<wire::string_body> message;
    message.result(static_cast<unsigned>(response.status));
    for (const auto& [name, value] : response.headers) {
        message.insert(name, value);
    }
    message.set(wire::field::date, clock::format_utc(clock::now(), "%a, %d %b %Y %T GMT"));
    if (message.result() != wire::status::no_content) {
        message.content_length(response.body.size());
        message.body() = std::move(response.body);
    }
    return message;
}

// The requests of one client, one after the other. A broken connection is a system_error.
template <class Stream>
class Connection {
public:
    Connection(Shared& shared, Stream stream, std::string remote_address)
        : shared_(shared), stream_(std::move(stream)), remote_address_(std::move(remote_address)) {}
    ~Connection() {
        shared_.reading.erase(&socket());
        head_arrived();
    }

    awaitable<void> serve() {
        socket().socket().set_option(tcp::no_delay(true));
        if constexpr (is_tls) {
            expect_input();
            co_await stream_.async_handshake(asio::ssl::stream_base::server, use_awaitable);
        }
        for (bool keep_alive = true; keep_alive && !shared_.stopping;) {
            keep_alive = co_await exchange();
        }
        co_await hang_up();
    }

private:
    using Parser = wire::request_parser<wire::string_body>;

    static constexpr bool is_tls = !std::same_as<Stream, beast::tcp_stream>;

    beast::tcp_stream& socket() { return beast::get_lowest_layer(stream_); }

    static std::chrono::milliseconds in_milliseconds(clock::Seconds time) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(time);
    }

    // The head has a deadline of its own, so that slow clients cannot hold every connection.
    void expect_input() {
        if (shared_.stopping) {
            throw system_error(asio::error::operation_aborted);
        }
        request_start_ = std::chrono::steady_clock::now();
        socket().expires_after(in_milliseconds(shared_.options.header_timeout));
        shared_.reading.insert(&socket());
        if (!head_wait_) {
            head_wait_ = ++shared_.head_waits_begun;
            shared_.awaiting_head.emplace(std::pair{remote_address_, *head_wait_}, &socket());
        }
    }

    void head_arrived() {
        if (head_wait_) {
            shared_.awaiting_head.erase({remote_address_, *std::exchange(head_wait_, {})});
        }
    }

    void expect_body() {
        socket().expires_at(request_start_ + in_milliseconds(shared_.options.client_timeout));
    }

    // True if the connection can carry another request.
    awaitable<bool> exchange() {
        Parser parser;
        Request request;
        BodyShare body_share(shared_);
        expect_input();
        beast::error_code failure = co_await read_head(parser, request);
        head_arrived();
        std::optional<http::Response> instead;
        if (!failure && !parser.is_done()) {
            instead = co_await decide_on_head(parser, request, body_share);
            if (!instead) {
                failure = co_await read_body(parser, request);
            }
        }
        shared_.reading.erase(&socket());

        wire::response<wire::string_body> message;
        if (instead) {
            message = to_wire(std::move(*instead));
        } else if (!failure) {
            const Application& application = shared_.application;
            message = to_wire(co_await in_handler([&] {
                return asked_safely(application,
                                    [&] { return application.answer(std::move(request)); });
            }));
            message.version(parser.get().version());
        } else if (const auto refusal = refusal_for(failure)) {
            message = to_wire(shared_.application.refuse(refusal->status, refusal->reason));
        } else {
            throw system_error(failure);
        }
        body_share.release();
        if (parser.get().method() == wire::verb::head) {
            message.body().clear();
        }
        message.keep_alive(!instead && !failure && parser.keep_alive() && !shared_.stopping);
        socket().expires_after(in_milliseconds(shared_.options.client_timeout));
        co_await wire::async_write(stream_, message, use_awaitable);
        co_return message.keep_alive();
    }

    awaitable<beast::error_code> read_head(Parser& parser, Request& request) {
        parser.header_limit(static_cast<std::uint32_t>(shared_.options.max_header_size));
        parser.body_limit(shared_.options.max_body_size);
        const beast::error_code failure =
            std::get<0>(co_await wire::async_read_header(stream_, buffer_, parser, use_result));
        if (failure) {
            co_return failure;
        }
        const auto& message = parser.get();
        // The parser would take the body of an unknown coding for the next request.
        if (message.count(wire::field::transfer_encoding) != 0 && !parser.chunked()) {
            co_return wire::error::bad_transfer_encoding;
        }
        request = head_of(message);  // Now, before trailers can add to its fields.
        co_return failure;
    }

    // An answer in place of reading the body: the application's, or 503 while the bodies of
    // other requests, or of the same holder, take all the memory that they may.
    awaitable<std::optional<http::Response>> decide_on_head(const Parser& parser,
                                                            const Request& head,
                                                            BodyShare& body_share) {
        const Application& application = shared_.application;
        HeadDecision decided = co_await in_handler([&] {
            return asked_safely(application,
                                [&]() -> HeadDecision { return application.decide_on_head(head); });
        });
        if (auto* answer = std::get_if<http::Response>(&decided)) {
            co_return std::move(*answer);
        }
        const auto& holder = std::get<BodyHolder>(decided);
        const auto size = parser.content_length().value_or(shared_.options.max_body_size);
        if (!body_share.take(holder, static_cast<std::size_t>(size))) {
            logger.warning("Refused a request from {}: bodies hold {} bytes, {} of them its own",
                           remote_address_, shared_.held_bodies, held_by(shared_, holder.name));
            co_return application.refuse(503, "The server is busy.");
        }
        co_return std::nullopt;
    }

    awaitable<beast::error_code> read_body(Parser& parser, Request& request) {
        expect_body();
        auto& message = parser.get();
        if (beast::iequals(message[wire::field::expect], "100-continue")) {
            constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
            co_await asio::async_write(stream_, asio::buffer(go_on), use_awaitable);
        }
        const beast::error_code failure =
            std::get<0>(co_await wire::async_read(stream_, buffer_, parser, use_result));
        request.body = std::move(message.body());
        co_return failure;
    }

    Request head_of(const wire::request_header<>& header) const {
        Request request{.method = header.method_string(),
                        .target = header.target(),
                        .remote_address = remote_address_};
        for (const auto& field : header) {
            request.headers.add(field.name_string(), field.value());
        }
        return request;
    }

    // Runs in a handler's thread, where the application may block.
    template <class Work>
    awaitable<std::invoke_result_t<Work>> in_handler(const Work& work) {
        std::invoke_result_t<Work> result;
        const auto executor = stream_.get_executor();
        asio::steady_timer done(executor, asio::steady_timer::time_point::max());
        shared_.handlers.submit([&, executor] {
            result = work();
            asio::post(executor, [&done] { done.cancel(); });
        });
        co_await done.async_wait(use_result);
        co_return result;
    }

    // Closing with input unread would reset the connection, and the client might lose the answer.
    awaitable<void> hang_up() {
        socket().expires_after(linger_limit);
        if constexpr (is_tls) {
            co_await stream_.async_shutdown(use_result);
        }
        socket().socket().shutdown(tcp::socket::shutdown_send);
        const auto ignored =
            buffer_.prepare(std::min(drain_size, buffer_.max_size() - buffer_.size()));
        for (beast::error_code end; !end && ignored.size() != 0;) {
            end = std::get<0>(co_await socket().async_read_some(ignored, use_result));
        }
    }

    Shared& shared_;
    Stream stream_;
    beast::flat_buffer buffer_{2 * shared_.options.max_header_size};
    std::string remote_address_;
    std::chrono::steady_clock::time_point request_start_;
    std::optional<std::uint64_t> head_wait_;  // Its place in `awaiting_head`, while it waits.
};

template <class Stream>
awaitable<void> serve_client(Shared& shared, Stream stream, std::string remote_address) {
    Connection<Stream> connection(shared, std::move(stream), std::move(remote_address));
    try {
        co_await connection.serve();
    } catch (const system_error& error) {
        logger.debug("A connection ended: {}", error.code().message());
    } catch (const std::exception& error) {
        logger.exception(error, "A connection failed: {}", error);
    }
}

std::optional<asio::ssl::context> tls_context(const Options& options) {
    if (options.certfile.empty() && options.keyfile.empty()) {
        return std::nullopt;
    }
    if (options.certfile.empty() || options.keyfile.empty()) {
        throw Error("TLS needs both a certificate file and a key file.");
    }
    try {
        asio::ssl::context context(asio::ssl::context::tls_server);
        SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
        // In this order a key that belongs to another certificate is dropped, and the check fails.
        context.use_private_key_file(options.keyfile, asio::ssl::context::pem);
        context.use_certificate_chain_file(options.certfile);
        if (SSL_CTX_check_private_key(context.native_handle()) != 1) {
            throw Error(format("The key {} does not belong to the certificate {}.", options.keyfile,
                               options.certfile));
        }
        return context;
    } catch (const system_error& error) {
        throw Error(format("Could not use the certificate {} with the key {}: {}.",
                           options.certfile, options.keyfile, error.code().message()));
    }
}

tcp::acceptor listen(asio::io_context& events, const Options& options) {
    try {
        if (!std::in_range<asio::ip::port_type>(options.port)) {
            throw system_error(asio::error::invalid_argument);
        }
        const auto addresses = tcp::resolver(events).resolve(
            options.host, std::to_string(options.port), tcp::resolver::passive);
        return {events, addresses.begin()->endpoint()};
    } catch (const system_error& error) {
        throw Error(format("Could not listen on {} port {}: {}.", options.host, options.port,
                           error.code().message()));
    }
}

void rethrow(const std::exception_ptr& error) {
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace

class Server::Listener {
public:
    Listener(const Application& application, const Options& options)
        : tls_(tls_context(options)),
          shared_{application, options},
          acceptor_(listen(events_, options)) {}

    int port() const { return acceptor_.local_endpoint().port(); }

    void run() {
        asio::posix::stream_descriptor stop_request(
            events_, fcntl(interrupt::descriptor(), F_DUPFD_CLOEXEC, 0));
        stop_request.async_wait(stop_request.wait_read, [this](const auto&) { stop(); });
        asio::co_spawn(events_, accept_all(), rethrow);
        events_.run();
    }

private:
    awaitable<void> accept_all() {
        asio::steady_timer pause(events_);
        while (!shared_.stopping) {
            if (connections_ < shared_.options.max_connections) {
                auto [failure, socket] = co_await acceptor_.async_accept(use_result);
                if (!failure) {
                    start(std::move(socket));
                    continue;
                }
            }
            // Out of connections or of descriptors: some have to end first.
            pause.expires_after(accept_pause);
            co_await pause.async_wait(use_result);
        }
    }

    void start(tcp::socket socket) {
        beast::error_code gone;
        std::string address = socket.remote_endpoint(gone).address().to_string();
        if (gone) {
            return;
        }
        std::size_t& of_client = client_connections_[address];
        if (of_client >= shared_.options.max_client_connections &&
            !close_longest_waiting(address)) {
            logger.debug("Refused a connection from {}, which has {} already", address, of_client);
            return;
        }
        ++of_client;
        if (++connections_ >= crowd) {
            crowd_since_trim_ = true;
        }
        beast::tcp_stream stream(std::move(socket));
        using TlsStream = beast::ssl_stream<beast::tcp_stream>;
        auto client = tls_ ? serve_client(shared_, TlsStream(std::move(stream), *tls_), address)
                           : serve_client(shared_, std::move(stream), address);
        asio::co_spawn(events_, std::move(client), [this, address](const auto&) {
            if (--client_connections_.at(address) == 0) {
                client_connections_.erase(address);
            }
            if (--connections_ == 0 && std::exchange(crowd_since_trim_, false)) {
                // What a crowd of clients took stays with the allocator otherwise.
                process::give_back_freed_memory();
            }
        });
    }

    // Makes room for a new connection of a client at its limit: the one of its own that has waited
    // longest for the head of a request is closed, and counted until it has ended, a moment later.
    // False if none of them waits for one: those that sent a request are never closed for another.
    bool close_longest_waiting(const std::string& address) {
        auto& waiting = shared_.awaiting_head;
        const auto longest = waiting.lower_bound({address, 0});
        if (longest == waiting.end() || longest->first.first != address) {
            return false;
        }
        logger.debug("Closed a connection from {} that sent no request, for a new one", address);
        longest->second->close();
        waiting.erase(longest);
        return true;
    }

    void stop() {
        shared_.stopping = true;
        acceptor_.close();
        for (beast::tcp_stream* stream : shared_.reading) {
            stream->close();
        }
    }

    asio::io_context events_{1};
    std::optional<asio::ssl::context> tls_;
    Shared shared_;  // After `events_`, to which its handlers post until they have ended.
    tcp::acceptor acceptor_;
    std::size_t connections_ = 0;
    bool crowd_since_trim_ = false;
    std::unordered_map<std::string, std::size_t> client_connections_;
};

Server::Server(const Application& application, const Options& options)
    : listener_(std::make_unique<Listener>(application, options)) {}

Server::~Server() = default;

int Server::port() const {
    return listener_->port();
}

void Server::run() {
    listener_->run();
}

}  // namespace toolkit::http_server
