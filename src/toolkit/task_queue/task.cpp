#include "toolkit/task_queue/task.hpp"

#include "toolkit/amqp/publisher.hpp"
#include "toolkit/task_queue/protocol.hpp"

namespace toolkit::task_queue {

void send(const App& app, std::string_view task, const Signature& arguments, const Layout* layout) {
    // The queue is declared each time, so that a task waits there even if no worker has ever run.
    amqp::Publisher::shared(app.broker)
        .publish(to_message(app, make_call(task, arguments, layout)),
                 [&](amqp::Connection& broker) { broker.declare(queue_of(app)); });
}

}  // namespace toolkit::task_queue
