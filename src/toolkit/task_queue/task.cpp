#include "toolkit/task_queue/task.hpp"

#include "toolkit/amqp/publisher.hpp"
#include "toolkit/task_queue/protocol.hpp"

namespace toolkit::task_queue {

void send(const App& app, std::string_view task, const Signature& arguments,
          const Sending& sending) {
    Call call = make_call(task, arguments, sending.layout);
    call.expires = sending.expires;
    if (sending.id) {
        call.id = *sending.id;
    }
    // The queue is declared each time, so that a task waits there even if no worker has ever run.
    amqp::Publisher::shared(app.broker)
        .publish(to_message(app, call),
                 [&](amqp::Connection& broker) { broker.declare(queue_of(app)); });
}

}  // namespace toolkit::task_queue
