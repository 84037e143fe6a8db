#include "kestro_dravik/power_control/clients/modbus_tcp.hpp"

#include <array>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace kestro_dravik::power_control {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using std::chrono::steady_clock;

// The transaction (always the connection's first), the protocol, the number of bytes that follow,
// and the unit, which is the first of those.
using Header = std::array<std::uint8_t, 7>;
constexpr std::size_t length_index = 5;

Header header_of(std::uint8_t unit, std::size_t pdu_size) {
    return {0, 1, 0, 0, 0, static_cast<std::uint8_t>(pdu_size + 1), unit};
}

// Each operation tells whether it succeeded before the one deadline that they share.
class Connection {
public:
    explicit Connection(Seconds timeout)
        : deadline_(steady_clock::now() + std::chrono::ceil<steady_clock::duration>(timeout)) {}

    bool open(const Endpoint& endpoint) {
        boost::system::error_code unresolved;
        const auto addresses =
            tcp::resolver(io_).resolve(endpoint.host, std::to_string(endpoint.port), unresolved);
        return !unresolved && !endpoint.host.empty() &&
               await([&](auto done) { asio::async_connect(socket_, addresses, done); });
    }

    bool send(const Header& header, const ModbusPdu& pdu) {
        const std::array frame{asio::buffer(header), asio::buffer(pdu)};
        return await([&](auto done) { asio::async_write(socket_, frame, done); });
    }

    bool receive(asio::mutable_buffer space) {
        return await([&](auto done) { asio::async_read(socket_, space, done); });
    }

private:
    template <class Start>
    bool await(Start start) {
        bool succeeded = false;
        start([&](boost::system::error_code error, const auto& /*result*/) { succeeded = !error; });
        io_.restart();
        io_.run_until(deadline_);
        return succeeded;
    }

    steady_clock::time_point deadline_;
    asio::io_context io_;
    tcp::socket socket_{io_};
};

}  // namespace

std::optional<ModbusPdu> modbus_exchange(const Endpoint& endpoint, std::uint8_t unit,
                                         const ModbusPdu& request, Seconds timeout) {
    Connection connection(timeout);
    if (!connection.open(endpoint)) {
        throw PowerDeviceClientConnectionError("");
    }
    if (!connection.send(header_of(unit, request.size()), request)) {
        return std::nullopt;
    }
    return read_modbus_response(unit, [&](std::span<std::uint8_t> space) {
        return connection.receive(asio::buffer(space.data(), space.size()));
    });
}

std::optional<ModbusPdu> read_modbus_response(std::uint8_t unit, const ModbusReceive& receive) {
    Header header{};
    if (!receive(header) || header[length_index] < 2) {
        return std::nullopt;
    }
    ModbusPdu response(header[length_index] - 1U);
    if (header != header_of(unit, response.size()) || !receive(response)) {
        return std::nullopt;
    }
    return response;
}

}  // namespace kestro_dravik::power_control
