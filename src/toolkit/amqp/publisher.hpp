// Publishing from any thread, over one connection that is made when it is needed and made anew
// when it has been lost.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "toolkit/amqp/connection.hpp"

namespace toolkit::amqp {

class Publisher {
public:
    using Declare = std::function<void(Connection&)>;

    explicit Publisher(Broker broker);

    // The one that the whole process shares for that broker.
    static Publisher& shared(const Broker& broker);

    // Returns once the broker has confirmed the message, and throws amqp::Error otherwise. It never
    // sends a message twice. `declare` first sets up what the message needs on the broker.
    void publish(const Message& message, const Declare& declare = {});

private:
    Connection& live_connection();

    Broker broker_;
    std::timed_mutex mutex_;
    std::optional<Connection> connection_;
};

}  // namespace toolkit::amqp
