#include "toolkit/thread_pool.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include "toolkit/interrupt.hpp"
#include "toolkit/logging.hpp"

namespace toolkit {
namespace {

constexpr logging::Logger logger{"toolkit.thread_pool"};
constexpr std::chrono::seconds idle_limit{30};

void run(const std::function<void()>& job) {
    try {
        job();
    } catch (const KeyboardInterrupt&) {
        logger.debug("A job was interrupted.");
    } catch (const std::exception& error) {
        logger.exception(error, "A job failed: {}", error);
    }
}

}  // namespace

ThreadPool::~ThreadPool() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    job_added_.notify_all();
    thread_ended_.wait(lock, [this] { return threads_.empty(); });
    lock.unlock();
    if (last_ended_.joinable()) {
        last_ended_.join();
    }
}

void ThreadPool::submit(std::function<void()> job) {
    const std::scoped_lock lock(mutex_);
    if (pending_ >= threads_.size() && threads_.size() < max_threads_) {
        start_thread();
    }
    waiting_.push_back(std::move(job));
    ++pending_;
    job_added_.notify_one();
}

std::size_t ThreadPool::pending() const {
    const std::scoped_lock lock(mutex_);
    return pending_;
}

void ThreadPool::start_thread() {
    const auto slot = threads_.emplace(threads_.end());
    try {
        *slot = std::thread(&ThreadPool::work, this, slot);
    } catch (const std::system_error&) {
        threads_.erase(slot);
        if (threads_.empty()) {  // Otherwise the job can wait for one of them.
            throw;
        }
    }
}

void ThreadPool::work(Threads::iterator self) {
    std::unique_lock lock(mutex_);
    const auto has_news = [this] { return closing_ || !waiting_.empty(); };
    while (job_added_.wait_for(lock, idle_limit, has_news) && !waiting_.empty()) {
        std::function<void()> job = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        run(std::exchange(job, nullptr));
        lock.lock();
        --pending_;
    }
    std::thread previous = std::exchange(last_ended_, std::move(*self));
    threads_.erase(self);
    thread_ended_.notify_all();
    lock.unlock();
    if (previous.joinable()) {
        previous.join();
    }
}

}  // namespace toolkit
