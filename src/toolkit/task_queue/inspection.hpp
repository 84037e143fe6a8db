// Both sides of Celery's `inspect ping` and `inspect registered`, which reach every worker on the
// broker, whatever its application.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "toolkit/amqp/connection.hpp"

namespace toolkit::task_queue {

using TaskNames = std::vector<std::string>;

// The tasks of the workers that answer within `patience` of real time, by their node names. Throws
// amqp::Error.
std::map<std::string, TaskNames> inspect_registered(const amqp::Broker& broker,
                                                    clock::Seconds patience = clock::Seconds(1));

// Answers for a worker while `connection`, which must be to `broker`, is dispatched.
void answer_inspections(amqp::Connection& connection, const amqp::Broker& broker,
                        const std::string& node_name, const TaskNames& tasks);

}  // namespace toolkit::task_queue
