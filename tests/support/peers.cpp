#include "support/peers.hpp"

#include <array>
#include <cerrno>
#include <random>
#include <system_error>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "toolkit/errors.hpp"
#include "toolkit/format.hpp"
#include "toolkit/ip.hpp"

namespace support {
namespace {

using toolkit::file::Descriptor;

struct Address {
    explicit Address(int port = 0)
        : inet{.sin_family = AF_INET,
               .sin_port = htons(static_cast<std::uint16_t>(port)),
               .sin_addr = {htonl(INADDR_LOOPBACK)}} {}

    sockaddr* get() { return reinterpret_cast<sockaddr*>(&inet); }

    sockaddr_in inet;
    socklen_t size = sizeof(inet);
};

Descriptor bound_socket(int type, const Place& place = {}) {
    Descriptor made(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    Address address(place.port);
    address.inet.sin_addr.s_addr = htonl(toolkit::ip::parse_ipv4(place.host).value());
    if (bind(made.get(), address.get(), address.size) != 0) {
        toolkit::throw_errno("bind");
    }
    return made;
}

int port_of(const Descriptor& bound) {
    Address address;
    getsockname(bound.get(), address.get(), &address.size);
    return ntohs(address.inet.sin_port);
}

Descriptor without_delay(Descriptor socket) {
    const int on = 1;
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return socket;
}

using Noting = std::function<void(std::string_view)>;

void forward(const Stream& from, const Stream& to, const std::atomic<bool>& is_frozen,
             const Noting& note = {}) {
    for (std::string bytes = from.receive(); !bytes.empty() && (is_frozen || to.send(bytes));) {
        if (note) {
            note(bytes);
        }
        bytes = from.receive();
    }
    from.shut_down();
    if (!is_frozen) {
        to.shut_down();
    }
}

void relay(const Stream& client, int target_port, const std::atomic<bool>& is_frozen,
           const Noting& note) {
    try {
        const Stream target = Stream::connect(target_port);
        const std::jthread back([&] { forward(target, client, is_frozen); });
        forward(client, target, is_frozen, note);
        target.shut_down();
    } catch (const std::system_error&) {
        client.shut_down();
    }
}

}  // namespace

Stream Stream::connect(int port, const std::string& from_host) {
    Descriptor made = from_host.empty() ? Descriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
                                        : bound_socket(SOCK_STREAM, {.host = from_host});
    Address address(port);
    if (::connect(made.get(), address.get(), address.size) != 0) {
        toolkit::throw_errno("connect");
    }
    return Stream(without_delay(std::move(made)));
}

std::string Stream::receive() const {
    std::array<char, 16384> block{};
    const ssize_t size = TEMP_FAILURE_RETRY(recv(socket_.get(), block.data(), block.size(), 0));
    return {block.data(), size > 0 ? static_cast<std::size_t>(size) : 0};
}

std::string Stream::receive_until_closed() const {
    std::string all;
    for (std::string bytes = receive(); !bytes.empty(); bytes = receive()) {
        all += bytes;
    }
    return all;
}

bool Stream::send(std::string_view bytes) const {
    return ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == std::ssize(bytes);
}

void Stream::shut_down() const {
    shutdown(socket_.get(), SHUT_RDWR);
}

std::string own_loopback_host() {
    const auto part = [] { return 1 + std::random_device{}() % 254; };
    return toolkit::format("127.{}.{}.{}", part(), part(), part());
}

TcpPeer::TcpPeer(Serve serve, const Place& place)
    : serve_(std::move(serve)),
      listener_(bound_socket(SOCK_STREAM, place)),
      port_(port_of(listener_)) {
    listen(listener_.get(), SOMAXCONN);
    acceptor_ = std::jthread([this] { accept_all(); });
}

TcpPeer::~TcpPeer() {
    shutdown(listener_.get(), SHUT_RDWR);
    acceptor_.join();
    drop_connections();
}

TcpPeer TcpPeer::silent(const Place& place) {
    return TcpPeer([](const Stream& client) { client.receive_until_closed(); }, place);
}

void TcpPeer::drop_connections() {
    const std::scoped_lock lock(mutex_);
    for (const auto& each : streams_) {
        if (const auto stream = each.lock()) {
            stream->shut_down();
        }
    }
}

void TcpPeer::accept_all() {
    while (Descriptor client{static_cast<int>(
        TEMP_FAILURE_RETRY(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)))}) {
        auto stream = std::make_shared<Stream>(without_delay(std::move(client)));
        const std::scoped_lock lock(mutex_);
        streams_.emplace_back(stream);
        servers_.emplace_back([this, stream = std::move(stream)] { serve_(*stream); });
    }
}

TcpRelay::TcpRelay(int target_port)
    : peer_([this, target_port](const Stream& client) {
          if (!is_cut_) {
              relay(client, target_port, is_frozen_,
                    [this](std::string_view bytes) { note_sent(bytes); });
          }
      }) {}

std::size_t TcpRelay::count_sent(std::string_view text) const {
    const std::scoped_lock lock(mutex_);
    std::size_t count = 0;
    for (auto found = sent_.find(text); found != std::string::npos;
         found = sent_.find(text, found + text.size())) {
        ++count;
    }
    return count;
}

void TcpRelay::note_sent(std::string_view bytes) {
    const std::scoped_lock lock(mutex_);
    sent_ += bytes;
}

void TcpRelay::cut() {
    is_cut_ = true;
    peer_.drop_connections();
}

UdpPeer::UdpPeer(Reply reply)
    : reply_(std::move(reply)),
      socket_(bound_socket(SOCK_DGRAM)),
      port_(port_of(socket_)),
      server_([this](const std::stop_token& stop) { answer_all(stop); }) {}

UdpPeer::~UdpPeer() {
    server_.request_stop();
    shutdown(socket_.get(), SHUT_RDWR);  // Wakes the thread, though it fails on a datagram socket.
}

void UdpPeer::answer_all(const std::stop_token& stop) const {
    std::array<char, 65536> block{};
    while (!stop.stop_requested()) {
        Address sender;
        const ssize_t size =
            recvfrom(socket_.get(), block.data(), block.size(), 0, sender.get(), &sender.size);
        if (size <= 0) {
            continue;
        }
        if (const auto answer = reply_({block.data(), static_cast<std::size_t>(size)})) {
            sendto(socket_.get(), answer->data(), answer->size(), MSG_NOSIGNAL, sender.get(),
                   sender.size);
        }
    }
}

int unused_port() {
    return port_of(bound_socket(SOCK_STREAM));
}

}  // namespace support
