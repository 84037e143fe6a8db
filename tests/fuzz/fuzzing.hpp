// What the fuzzers share. Each is a program of libFuzzer's, whose entry point takes one input. All
// of them log only what the code under test deems critical: the rest is expected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/settings.hpp"

namespace fuzz {

// Where nothing listens, so that a call to a peer that the harness leaves out fails at once.
inline constexpr int closed_port = 9;

// The defaults, with a broker where nothing listens.
struct Settings : support::TestSettings {
    Settings() { RABBIT_QUEUES.PORT = closed_port; }
};

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
