#include "support/fake_relay_module.hpp"

namespace support {
namespace {

using namespace std::literals;

constexpr std::size_t header_size = 7;
constexpr std::size_t length_index = 5;
constexpr std::size_t request_size = 5;
constexpr char read_coils = 1;

}  // namespace

FakeRelayModule::FakeRelayModule()
    : peer_([this](const Stream& client) {
          const std::string frame = client.receive();
          if (frame.size() == header_size + request_size) {
              std::string reply = frame.substr(0, header_size) + answer(frame.substr(header_size));
              reply[length_index] = static_cast<char>(reply.size() - length_index - 1);
              client.send(reply);
          }
      }) {
    control = {.control_type = "ET7067",
               .protocol_type = "modbus",
               .host = "127.0.0.1",
               .port_number = peer_.port()};
}

std::vector<std::string> FakeRelayModule::switchings() const {
    const std::scoped_lock lock(mutex_);
    return switchings_;
}

std::string FakeRelayModule::answer(std::string request) {
    const auto coil = static_cast<unsigned char>(request[2]);
    if (request[0] == read_coils) {
        return {read_coils, 1, static_cast<char>(coils_.at(coil))};
    }
    if (on_write) {
        on_write();
    }
    if (writes == Writes::refused) {
        return "\x85\x04"s;  // "Server device failure"
    }
    if (writes == Writes::unconfirmed) {
        return request.replace(3, 2, "??");
    }
    const bool is_on = request[3] != 0;
    set(coil, is_on);
    const std::scoped_lock lock(mutex_);
    switchings_.push_back(toolkit::format("{} {}", coil, is_on ? "on" : "off"));
    return request;
}

}  // namespace support
