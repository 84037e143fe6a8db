// A Modbus relay module of a test's own, which needs no lock and can be made to fail.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kestro_dravik/db/models/power_control.hpp"
#include "support/peers.hpp"

namespace support {

class FakeRelayModule {
public:
    // What becomes of a write. Reads always work.
    enum class Writes { obeyed, refused, unconfirmed };

    FakeRelayModule();

    // Coils 0 to 7, all off at first.
    void set(std::size_t coil, bool is_on) { coils_.at(coil) = is_on; }

    // Those that it has obeyed, like "3 on".
    std::vector<std::string> switchings() const;

    std::atomic<Writes> writes = Writes::obeyed;
    // Called on the module's thread as each write arrives, before it is answered.
    std::function<void()> on_write;
    kestro_dravik::PowerControl control;  // Not stored yet.

private:
    std::string answer(std::string request);

    std::array<std::atomic<bool>, 8> coils_{};
    mutable std::mutex mutex_;
    std::vector<std::string> switchings_;
    TcpPeer peer_;
};

}  // namespace support
