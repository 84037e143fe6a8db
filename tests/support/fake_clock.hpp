#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "toolkit/clock.hpp"

namespace support {

// The clock of the process while it lives. It starts at the real time and moves only when it is
// slept on or advanced.
class FakeClock final : public toolkit::clock::Clock {
public:
    using Seconds = toolkit::clock::Seconds;

    FakeClock();
    ~FakeClock() override;

    void advance(Seconds duration);

    // Steps the calendar time alone, as a clock that is set does; uptime() goes on as it was.
    void step(Seconds offset);

    // The length of every sleep so far, in seconds.
    std::vector<double> sleeps() const;

    // Runs at the end of each sleep: the moment to change the world, or to throw
    // KeyboardInterrupt out of an endless loop.
    std::function<void(Seconds)> on_sleep;

    toolkit::clock::Time now() override;
    Seconds uptime() override;
    void sleep_for(Seconds duration) override;

private:
    const toolkit::clock::Time start_ = toolkit::clock::now();
    mutable std::mutex mutex_;
    Seconds elapsed_{};
    Seconds stepped_{};
    std::vector<double> sleeps_;
};

}  // namespace support
