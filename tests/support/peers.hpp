// Peers on loopback, at ports of the kernel's choice, for what no real one can be made to do:
// stay silent, talk nonsense, vanish.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "toolkit/file.hpp"

namespace support {

// One end of a TCP connection.
class Stream {
public:
    explicit Stream(toolkit::file::Descriptor socket) : socket_(std::move(socket)) {}

    // From one of the addresses of loopback, such as own_loopback_host(), if it is given.
    static Stream connect(int port, const std::string& from_host = {});

    // Waits for some bytes; none come once the other end has closed.
    std::string receive() const;
    std::string receive_until_closed() const;
    bool send(std::string_view bytes) const;
    void shut_down() const;

private:
    toolkit::file::Descriptor socket_;
};

// Where a peer listens, if its protocol leaves no choice of port: `own_loopback_host()` then keeps
// tests apart.
struct Place {
    std::string host = "127.0.0.1";
    int port = 0;
};

// A random one of the many addresses that loopback has.
std::string own_loopback_host();

// Serves each connection in a thread, and closes it when `serve` returns.
class TcpPeer {
public:
    using Serve = std::function<void(const Stream&)>;

    explicit TcpPeer(Serve serve, const Place& place = {});
    ~TcpPeer();

    // Accepts and never answers.
    static TcpPeer silent(const Place& place = {});

    int port() const { return port_; }
    void drop_connections();

private:
    void accept_all();

    Serve serve_;
    toolkit::file::Descriptor listener_;
    int port_;
    std::mutex mutex_;
    std::list<std::weak_ptr<Stream>> streams_;
    std::list<std::jthread> servers_;
    std::jthread acceptor_;
};

// Stands between a client and a real peer, so that a test can take that peer away from one client
// without stopping it for the others.
class TcpRelay {
public:
    explicit TcpRelay(int target_port);

    int port() const { return peer_.port(); }

    // Ends every connection, and each new one until `restore`.
    void cut();
    void restore() { is_cut_ = false; }

    // From now on connections stay open and carry nothing, as when the peer's cable is pulled.
    void freeze() { is_frozen_ = true; }

    // How often clients have sent this text to the peer so far.
    std::size_t count_sent(std::string_view text) const;

private:
    void note_sent(std::string_view bytes);

    std::atomic<bool> is_frozen_{false};
    std::atomic<bool> is_cut_{false};
    mutable std::mutex mutex_;
    std::string sent_;
    TcpPeer peer_;
};

// Answers each datagram with what `reply` gives, or not at all.
class UdpPeer {
public:
    using Reply = std::function<std::optional<std::string>(const std::string&)>;

    explicit UdpPeer(Reply reply);
    ~UdpPeer();

    int port() const { return port_; }

private:
    void answer_all(const std::stop_token& stop) const;

    Reply reply_;
    toolkit::file::Descriptor socket_;
    int port_;
    std::jthread server_;
};

// A port on which nothing listens just now.
int unused_port();

}  // namespace support
