#include "toolkit/clock.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <ctime>
#include <thread>

#include <fmt/core.h>
#include <poll.h>

#include "toolkit/interrupt.hpp"

namespace toolkit::clock {
namespace {

using namespace std::chrono;

class SystemClock final : public Clock {
public:
    Time now() override { return floor<microseconds>(system_clock::now()); }

    Seconds uptime() override { return steady_clock::now().time_since_epoch(); }

    void sleep_for(Seconds duration) override {
        const Seconds end = uptime() + duration;
        pollfd stop{.fd = interrupt::descriptor(), .events = POLLIN};
        for (Seconds left = duration; left > 0s; left = end - uptime()) {
            const auto slice = ceil<milliseconds>(std::min<Seconds>(left, 1h));
            poll(&stop, 1, static_cast<int>(slice.count()));
            interrupt::check();
        }
    }
};

std::atomic<Clock*> replacement_clock{nullptr};

Clock& current() {
    static SystemClock system;
    Clock* replacement = replacement_clock;
    return replacement != nullptr ? *replacement : system;
}

std::string format_with(std::tm* (*break_down)(const std::time_t*, std::tm*), Time time,
                        const char* pattern) {
    const std::time_t whole = floor<seconds>(time).time_since_epoch().count();
    std::tm fields{};
    std::array<char, 128> text{};
    return {text.data(),
            std::strftime(text.data(), text.size(), pattern, break_down(&whole, &fields))};
}

// Takes the fields of a time from the front of a text, and remembers whether any was missing.
class Scanner {
public:
    explicit Scanner(std::string_view text) : rest_(text) {}

    bool read_all() const { return !failed_ && rest_.empty(); }

    bool skip(std::string_view any_of) {
        const bool found =
            !rest_.empty() && std::ranges::find(any_of, rest_.front()) != any_of.end();
        rest_.remove_prefix(found ? 1 : 0);
        return found;
    }

    int number_after(std::string_view separators, int digits, int most) {
        failed_ |= !separators.empty() && !skip(separators);
        int number = 0;
        while (digits-- > 0) {
            failed_ |= !at_digit();
            number = number * 10 + (failed_ ? 0 : take_digit());
        }
        failed_ |= number > most;
        return number;
    }

    microseconds fraction() {
        microseconds sum{};
        if (skip(".")) {
            failed_ |= !at_digit();
            for (microseconds unit = 100ms; at_digit(); unit /= 10) {
                sum += unit * take_digit();
            }
        }
        return sum;
    }

    minutes zone() {
        const int sign = skip("+") ? 1 : skip("-") ? -1 : 0;
        if (sign == 0) {
            skip("Zz");
            return {};
        }
        const hours whole{number_after("", 2, 23)};
        const bool has_minutes = skip(":") || at_digit();
        return sign * (whole + minutes(has_minutes ? number_after("", 2, 59) : 0));
    }

private:
    bool at_digit() const { return !rest_.empty() && rest_.front() >= '0' && rest_.front() <= '9'; }

    int take_digit() {
        const int digit = rest_.front() - '0';
        rest_.remove_prefix(1);
        return digit;
    }

    std::string_view rest_;
    bool failed_ = false;
};

}  // namespace

void set_clock(Clock* replacement) {
    replacement_clock = replacement;
}

Time now() {
    return current().now();
}

Seconds uptime() {
    return current().uptime();
}

void sleep_for(Seconds duration) {
    interrupt::check();
    current().sleep_for(duration);
}

void sleep_uninterrupted(Seconds duration) {
    const Seconds end = uptime() + duration;
    try {
        sleep_for(duration);
    } catch (const KeyboardInterrupt&) {
        std::this_thread::sleep_for(end - uptime());
    }
}

std::string to_iso(Time time) {
    const std::string whole = format_utc(time, "%Y-%m-%dT%H:%M:%S");
    const microseconds fraction = time - floor<seconds>(time);
    return fraction == 0us ? whole : fmt::format("{}.{:06}", whole, fraction.count());
}

std::optional<Time> parse_iso(std::string_view text) {
    Scanner scanner(text);
    const year years{scanner.number_after("", 4, 9999)};
    const int months = scanner.number_after("-", 2, 12);
    const year_month_day date = years / months / scanner.number_after("-", 2, 31);
    Time time = sys_days(date) + hours(scanner.number_after("Tt ", 2, 23));
    time += minutes(scanner.number_after(":", 2, 59));
    time += seconds(scanner.number_after(":", 2, 59));
    time += scanner.fraction();
    time -= scanner.zone();
    return scanner.read_all() && date.ok() ? std::optional(time) : std::nullopt;
}

std::string format_utc(Time time, const char* pattern) {
    return format_with(gmtime_r, time, pattern);
}

std::string format_local(Time time, const char* pattern) {
    return format_with(localtime_r, time, pattern);
}

}  // namespace toolkit::clock
