#include "toolkit/amqp/publisher.hpp"

#include <algorithm>
#include <list>
#include <utility>

#include "toolkit/logging.hpp"

namespace toolkit::amqp {
namespace {

constexpr logging::Logger logger{"toolkit.amqp.publisher"};

// Nobody would send them between two messages.
Broker without_heartbeats(Broker broker) {
    broker.heartbeat = {};
    return broker;
}

}  // namespace

Publisher::Publisher(Broker broker) : broker_(without_heartbeats(std::move(broker))) {}

Publisher& Publisher::shared(const Broker& broker) {
    static std::mutex mutex;
    static std::list<Publisher> all;
    const std::scoped_lock lock(mutex);
    const auto found = std::ranges::find(all, without_heartbeats(broker), &Publisher::broker_);
    return found != all.end() ? *found : all.emplace_back(broker);
}

void Publisher::publish(const Message& message, const Declare& declare) {
    // Behind a silent broker each thread in the line would add a time-out to the wait of the next.
    const std::unique_lock turn(mutex_, broker_.timeout);
    if (!turn) {
        throw Error(format("Message broker {}:{}: too slow to take earlier messages", broker_.host,
                           broker_.port));
    }
    Connection& connection = live_connection();
    if (declare) {
        declare(connection);
    }
    connection.publish(message);
}

// A loss is found out before publishing, because afterwards the message may or may not be there.
Connection& Publisher::live_connection() {
    if (connection_) {
        try {
            connection_->ping();
            return *connection_;
        } catch (const Error& error) {
            logger.debug("Connecting again. {}", error);
        }
    }
    return connection_.emplace(broker_);
}

}  // namespace toolkit::amqp
