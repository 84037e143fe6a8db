// The listener to the compute service's notifications.
#pragma once

#include "toolkit/amqp/connection.hpp"

namespace kestro_dravik::workers::nova_listener {

// It collects while no listener runs, but does not fill the broker for good.
toolkit::amqp::Queue own_queue();

// Queues `update_server_metadata` for each server that has arrived on a host, until interrupted.
[[noreturn]] void start_worker();

}  // namespace kestro_dravik::workers::nova_listener
