#include "support/queued_tasks.hpp"

#include "kestro_dravik/workers/celery_app.hpp"

namespace support {
namespace {

using toolkit::Json;

toolkit::amqp::Queue own_queue(TestSettings& settings) {
    settings.use_lab_broker();
    settings.CELERY_APP_NAME = unique_name();
    return queue_of(kestro_dravik::workers::app());
}

}  // namespace

QueuedTasks::QueuedTasks(TestSettings& settings) : BrokerQueue(own_queue(settings)) {}

Json QueuedTasks::take() const {
    Json tasks = Json::array();
    for (const auto& message : BrokerQueue::take()) {
        const auto call = toolkit::task_queue::read_call(message);
        tasks.push_back(Json::array({call.task, call.args, call.kwargs}));
    }
    return tasks;
}

}  // namespace support
