// The time of the process: the one source of "now" and of waiting, which a test can replace.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit::clock {

using Seconds = std::chrono::duration<double>;

// A moment of the calendar, in UTC.
using Time = std::chrono::sys_time<std::chrono::microseconds>;

class Clock {
public:
    virtual ~Clock() = default;

    virtual Time now() = 0;
    virtual Seconds uptime() = 0;
    virtual void sleep_for(Seconds duration) = 0;
};

// Makes `replacement` the clock of the process; null brings the real one back.
void set_clock(Clock* replacement);

Time now();

// The time since some fixed moment. It never jumps, so it is the one to measure with.
Seconds uptime();

// Throws KeyboardInterrupt as soon as a stop is requested.
void sleep_for(Seconds duration);

// For a pause in the midst of what must not be left half done. A stop request stays pending.
void sleep_uninterrupted(Seconds duration);

// The end of a bounded wait.
class Deadline {
public:
    explicit Deadline(Seconds from_now) : end_(uptime() + from_now) {}

    bool has_passed() const { return uptime() >= end_; }

private:
    Seconds end_;
};

// 2024-02-29T13:05:09.000250, without a zone, and without the fraction when it is zero.
std::string to_iso(Time time);

// Reads the above, also with a blank for the T and with a zone ("Z", "+03:00"), which it applies.
std::optional<Time> parse_iso(std::string_view text);

// In the notation of strftime.
std::string format_utc(Time time, const char* pattern);
std::string format_local(Time time, const char* pattern);

}  // namespace toolkit::clock
