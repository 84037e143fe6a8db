#include "toolkit/task_queue/worker.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "toolkit/amqp/consumer.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/interrupt.hpp"
#include "toolkit/logging.hpp"
#include "toolkit/task_queue/inspection.hpp"
#include "toolkit/text.hpp"
#include "toolkit/thread_pool.hpp"

namespace toolkit::task_queue {
namespace {

constexpr logging::Logger logger{"toolkit.task_queue.worker"};

struct Job {
    std::string label;  // name[id]
    Acknowledge acknowledge;
    std::function<void()> body;
    std::optional<clock::Time> expires;
    std::function<std::optional<std::string>()> claim;  // If its task has one.

    bool has_expired() const { return expires && clock::now() >= *expires; }
};

Job job_of(const Call& call, const std::vector<Registration>& tasks) {
    const auto task = std::ranges::find(tasks, call.task, &Registration::name);
    if (task == tasks.end()) {
        throw ValueError("no such task is registered");
    }
    std::function<std::optional<std::string>()> claim;
    if (task->claim) {
        claim = std::bind_front(task->claim, call);
    }
    return {format("{}[{}]", call.task, call.id), task->acknowledge, task->prepare(call),
            call.expires, std::move(claim)};
}

// Not once it has expired or its claim is refused, for its sender may have said so.
bool may_begin(const Job& job) {
    if (job.has_expired()) {
        logger.warning("Task {} is dropped unrun: it expired at {} UTC.", job.label,
                       clock::to_iso(*job.expires));
        return false;
    }
    try {
        const std::optional<std::string> refusal = job.claim ? job.claim() : std::nullopt;
        if (!refusal) {
            return true;
        }
        logger.warning("Task {} is dropped unrun: {}.", job.label, *refusal);
    } catch (const std::exception& error) {
        logger.error("Task {} is dropped unrun, as it could not be claimed: {}", job.label, error);
    }
    return false;
}

void drop(const Job& job, const amqp::Delivery& delivery) {
    try {
        delivery.acknowledge();
    } catch (const amqp::Error& error) {
        logger.info("Task {} is dropped again if it is delivered again: {}", job.label, error);
    }
}

void perform(const Job& job) {
    logger.info("Task {} started.", job.label);
    try {
        job.body();
        logger.info("Task {} succeeded.", job.label);
    } catch (const std::exception& error) {
        logger.exception(error, "Task {} failed: {}", job.label, error);
    } catch (const KeyboardInterrupt&) {
        logger.warning("Task {} was interrupted.", job.label);
        throw;
    }
}

class Executor {
public:
    explicit Executor(const Worker& worker) : tasks_(worker.tasks), pool_(worker.concurrency) {}

    void take(const amqp::Delivery& delivery) {
        try {
            pool_.submit([this, delivery, job = job_of(read_call(delivery), tasks_)] {
                interrupt::check();
                if (!may_begin(job)) {
                    drop(job, delivery);
                } else if (job.acknowledge == Acknowledge::before_running) {
                    run_at_most_once(job, delivery);
                } else {
                    run_at_least_once(job, delivery);
                }
            });
        } catch (const ValueError& error) {
            const auto task = delivery.headers.find("task");
            logger.error("Dropped a message for the task {}: {}.",
                         task != delivery.headers.end() ? text::quote(task->second) : "None",
                         error);
            delivery.acknowledge();
        }
    }

private:
    static void run_at_most_once(const Job& job, const amqp::Delivery& delivery) {
        try {
            delivery.acknowledge();
        } catch (const amqp::Error& error) {
            logger.warning("Task {} is not run unless it is delivered again: {}", job.label, error);
            return;
        }
        perform(job);
    }

    // A task that outlives its connection is delivered again. That delivery shares the first run.
    void run_at_least_once(const Job& job, const amqp::Delivery& delivery) {
        std::unique_lock lock(mutex_);
        const bool is_running = unacknowledged_.contains(job.label);
        unacknowledged_[job.label].push_back(delivery);
        if (is_running) {
            return;
        }
        lock.unlock();
        perform(job);
        lock.lock();
        const auto finished = unacknowledged_.extract(job.label);
        lock.unlock();
        for (const amqp::Delivery& each : finished.mapped()) {
            try {
                each.acknowledge();
            } catch (const amqp::Error& error) {
                logger.info("Task {} has outlived a connection: {}", job.label, error);
            }
        }
    }

    const std::vector<Registration>& tasks_;
    std::mutex mutex_;
    std::map<std::string, std::vector<amqp::Delivery>> unacknowledged_;
    ThreadPool pool_;  // Last, so that it waits for its jobs while the rest is still there.
};

TaskNames names_of(const std::vector<Registration>& tasks) {
    TaskNames names;
    for (const Registration& task : tasks) {
        names.emplace_back(task.name);
    }
    std::ranges::sort(names);
    return names;
}

}  // namespace

void run(const Worker& worker) {
    Executor executor(worker);
    amqp::consume_forever(worker.app.broker, [&](amqp::Connection& connection) {
        connection.set_prefetch(worker.concurrency);
        answer_inspections(connection, worker.app.broker, worker.node_name, names_of(worker.tasks));
        connection.consume(queue_of(worker.app), std::bind_front(&Executor::take, &executor));
    });
}

}  // namespace toolkit::task_queue
