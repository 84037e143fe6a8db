#include "support/broker.hpp"

#include <utility>

#include "support/lab.hpp"
#include "toolkit/uuid.hpp"

namespace support {

using namespace toolkit::amqp;

namespace {

constexpr std::string_view test_prefix = "test.";

Binding own_notifications(TestSettings& settings) {
    settings.use_lab_broker();
    settings.NOTIFICATION_EXCHANGE = unique_name();
    return {{settings.NOTIFICATION_EXCHANGE, "topic"}, "notifications.*"};
}

}  // namespace

Broker lab_broker() {
    return lab_broker_at(lab::port("LAB_BROKER_PORT"));
}

Broker lab_broker_at(int port) {
    return {.host = "127.0.0.1", .port = port, .user = "dravik", .password = "dravik"};
}

std::string unique_name() {
    return std::string(test_prefix) + toolkit::uuid::generate();
}

BrokerVhost::BrokerVhost() : name_(unique_name()) {
    lab::cloud({"rabbitmqctl", "add_vhost", name_});
    lab::cloud({"rabbitmqctl", "set_permissions", "-p", name_, "dravik", ".*", ".*", ".*"});
}

BrokerVhost::~BrokerVhost() {
    for (const std::string& user : users_) {
        lab::cloud({"rabbitmqctl", "delete_user", user});
    }
    lab::cloud({"rabbitmqctl", "delete_vhost", name_});
}

Broker BrokerVhost::broker() const {
    Broker broker = lab_broker();
    broker.vhost = name_;
    return broker;
}

Broker BrokerVhost::add_user(const std::string& user, const Rights& rights) {
    lab::cloud({"rabbitmqctl", "add_user", user, user});
    users_.push_back(user);
    grant(user, rights);
    return as(user);
}

Broker BrokerVhost::add_host_agent(const std::string& host) {
    lab::cloud({"agent-user", name_, host});
    users_.push_back(host);
    return as(host);
}

Broker BrokerVhost::as(const std::string& user) const {
    Broker broker = this->broker();
    broker.user = user;
    broker.password = user;
    return broker;
}

void BrokerVhost::grant(const std::string& user, const Rights& rights) const {
    lab::cloud({"rabbitmqctl", "set_permissions", "-p", name_, user, rights.configure, rights.write,
                rights.read});
    for (const auto& [exchange, write, read] : rights.topics) {
        lab::cloud(
            {"rabbitmqctl", "set_topic_permissions", "-p", name_, user, exchange, write, read});
    }
}

BrokerQueue::BrokerQueue(std::vector<Binding> bindings)
    : BrokerQueue(Queue{unique_name(), std::move(bindings)}) {}

BrokerQueue::BrokerQueue(Queue queue) : queue_(std::move(queue)) {
    Connection(lab_broker()).declare(queue_);
}

BrokerQueue::~BrokerQueue() {
    Connection connection(lab_broker());
    connection.remove(queue_);
    for (const Binding& binding : queue_.bindings) {
        if (binding.exchange.name.starts_with(test_prefix)) {
            connection.remove(binding.exchange);
        }
    }
}

void BrokerQueue::put(std::string body) const {
    Connection(lab_broker()).publish({.routing_key = queue_.name, .body = std::move(body)});
}

std::size_t BrokerQueue::size() const {
    return Connection(lab_broker()).declare(queue_);
}

std::vector<Message> BrokerQueue::take() const {
    Connection connection(lab_broker());
    const std::size_t waiting = connection.declare(queue_);
    std::vector<Message> taken;
    connection.consume(queue_, [&](const Delivery& delivery) {
        delivery.acknowledge();
        taken.push_back(delivery);
    });
    while (taken.size() < waiting && connection.dispatch(lab_broker().timeout)) {
    }
    return taken;
}

Notifications::Notifications(TestSettings& settings)
    : queue_(std::vector{own_notifications(settings)}) {}

std::vector<toolkit::Json> Notifications::take() const {
    std::vector<toolkit::Json> events;
    for (const Message& message : queue_.take()) {
        events.push_back(toolkit::parse_json(message.body).value());
    }
    return events;
}

}  // namespace support
