// Threads for work that blocks: started on demand up to a bound, and ended when long idle.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace toolkit {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t max_threads) : max_threads_(max_threads) {}

    // Waits for every job, also for those that have not started.
    ~ThreadPool();

    // Never blocks: at the bound the job waits its turn. An error that escapes a job is logged,
    // and a KeyboardInterrupt ends it quietly.
    void submit(std::function<void()> job);

    // The jobs that are running or waiting.
    std::size_t pending() const;

private:
    using Threads = std::list<std::thread>;

    void start_thread();
    void work(Threads::iterator self);

    const std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable job_added_;
    std::condition_variable thread_ended_;
    std::deque<std::function<void()>> waiting_;
    std::size_t pending_ = 0;
    Threads threads_;
    std::thread last_ended_;  // Joined by the next thread that ends.
    bool closing_ = false;
};

}  // namespace toolkit
