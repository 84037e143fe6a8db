// The lab's message broker, with names of the test's own so that tests can share it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/settings.hpp"
#include "toolkit/amqp/connection.hpp"
#include "toolkit/json.hpp"

namespace support {

toolkit::amqp::Broker lab_broker();

// The same broker as reached through a TcpRelay, or any other port.
toolkit::amqp::Broker lab_broker_at(int port);

// For a queue or an exchange.
std::string unique_name();

// Holds what is published under its bindings, and is deleted at the end.
class BrokerQueue {
public:
    explicit BrokerQueue(std::vector<toolkit::amqp::Binding> bindings = {});
    explicit BrokerQueue(toolkit::amqp::Queue queue);
    BrokerQueue(const BrokerQueue&) = delete;
    BrokerQueue& operator=(const BrokerQueue&) = delete;
    ~BrokerQueue();

    const toolkit::amqp::Queue& queue() const { return queue_; }

    void put(std::string body) const;

    // The messages that wait for a consumer just now. A confirmed one is among them.
    std::size_t size() const;
    std::vector<toolkit::amqp::Message> take() const;

private:
    toolkit::amqp::Queue queue_;
};

// A vhost of the lab's broker for one test, in which the services' user has every right, and users
// of its own, whose passwords are their names. All are deleted at the end.
class BrokerVhost {
public:
    // As `rabbitmqctl set_permissions` and `set_topic_permissions` take them.
    struct Rights {
        std::string configure;
        std::string write;
        std::string read;
        std::vector<std::array<std::string, 3>> topics;  // Exchange, write, read.
    };

    BrokerVhost();
    BrokerVhost(const BrokerVhost&) = delete;
    BrokerVhost& operator=(const BrokerVhost&) = delete;
    ~BrokerVhost();

    const std::string& name() const { return name_; }

    // The broker, in this vhost, under the services' user.
    toolkit::amqp::Broker broker() const;

    // The broker, in this vhost, under the new user.
    toolkit::amqp::Broker add_user(const std::string& user, const Rights& rights);

    // The broker, in this vhost, under a new user of the host's name with the rights that the lab
    // gives each of its hosts' agents in theirs.
    toolkit::amqp::Broker add_host_agent(const std::string& host);

    // To a user of the lab's own, in this vhost alone.
    void grant(const std::string& user, const Rights& rights) const;

private:
    toolkit::amqp::Broker as(const std::string& user) const;  // Whose password is its name.

    std::string name_;
    std::vector<std::string> users_;
};

// Points the settings at the lab's broker and at an exchange of its own.
class Notifications {
public:
    explicit Notifications(TestSettings& settings);

    // Those sent since the last call.
    std::vector<toolkit::Json> take() const;

private:
    BrokerQueue queue_;
};

}  // namespace support
