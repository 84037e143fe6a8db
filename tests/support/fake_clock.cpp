#include "support/fake_clock.hpp"

namespace support {

FakeClock::FakeClock() {
    toolkit::clock::set_clock(this);
}

FakeClock::~FakeClock() {
    toolkit::clock::set_clock(nullptr);
}

void FakeClock::advance(Seconds duration) {
    const std::scoped_lock lock(mutex_);
    elapsed_ += duration;
}

void FakeClock::step(Seconds offset) {
    const std::scoped_lock lock(mutex_);
    stepped_ += offset;
}

std::vector<double> FakeClock::sleeps() const {
    const std::scoped_lock lock(mutex_);
    return sleeps_;
}

toolkit::clock::Time FakeClock::now() {
    const std::scoped_lock lock(mutex_);
    return start_ + std::chrono::round<std::chrono::microseconds>(elapsed_ + stepped_);
}

FakeClock::Seconds FakeClock::uptime() {
    const std::scoped_lock lock(mutex_);
    return elapsed_;
}

void FakeClock::sleep_for(Seconds duration) {
    {
        const std::scoped_lock lock(mutex_);
        elapsed_ += duration;
        sleeps_.push_back(duration.count());
    }
    if (on_sleep) {
        on_sleep(duration);
    }
}

}  // namespace support
