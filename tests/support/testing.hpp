// What nearly every test file needs.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace support {

// For EXPECT_THAT([&] { ... }, Raises<ValueError>("the exact text, or a matcher of it")).
template <class Error>
auto Raises(const testing::Matcher<std::string>& text) {
    return testing::ThrowsMessage<Error>(text);
}

// Waits for what another thread or process brings about. False if the limit passes first.
template <class Condition>
[[nodiscard]] bool eventually(Condition holds,
                              std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const std::chrono::milliseconds longest_pause(250);
    for (std::chrono::milliseconds pause(1); !holds(); pause = std::min(pause * 2, longest_pause)) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(pause);
    }
    return true;
}

// How often a part appears in a text, such as a line in a program's log.
inline std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

}  // namespace support
