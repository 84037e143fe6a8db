// What this process reads of values that other clocks write, timed on its own monotonic clock.
// A time written elsewhere is never subtracted from one of ours: all that is told by it is whether
// it has changed between two of our reads, and since when, by our reckoning, it reads as it does.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "toolkit/clock.hpp"

namespace toolkit::clock {

class FirstSeen {
public:
    struct Reading {
        Seconds since;     // Our first read of the value that the key holds now.
        bool has_changed;  // The read before this one gave another value.
    };

    // Records that `key` holds `value` at `at`, a moment of uptime().
    Reading read(const std::string& key, const std::string& value, Seconds at = uptime());

    void forget(const std::string& key) { readings_.erase(key); }

    // Forgets the keys that are no longer asked about.
    void forget_all_but(const std::function<bool(const std::string& key)>& is_kept);

private:
    struct Held {
        std::string value;
        Seconds since;
    };

    std::unordered_map<std::string, Held> readings_;
};

}  // namespace toolkit::clock
