#include "kestro_dravik/agent/util/server.hpp"

#include <utility>

#include "toolkit/amqp/consumer.hpp"
#include "toolkit/thread_pool.hpp"

namespace kestro_dravik::agent {
namespace {

using toolkit::member;

constexpr Logger logger{"kestro_dravik.agent.util"};
constexpr std::size_t max_running_requests = 256;

// The end of the request's life, which began no later than its delivery, by our monotonic clock.
std::optional<Seconds> expiry_of(const amqp::Delivery& delivery) {
    if (!delivery.expiration) {
        return std::nullopt;
    }
    return clock::uptime() + Seconds(*delivery.expiration);
}

// Acknowledges first: a request whose acknowledgement is lost comes again, and must not have run.
// One that waits in the pool past its expiry is dropped, since its caller has given up on it.
amqp::Connection::Handler hand_to(toolkit::ThreadPool& pool,
                                  std::function<void(const Json&, const std::string&)> serve) {
    return [&pool, serve = std::move(serve)](const amqp::Delivery& delivery) {
        delivery.acknowledge();
        std::optional<Json> request = request_of(delivery);
        if (!request) {
            logger.warning("Dropped a message that is no JSON object with a method.");
            return;
        }
        pool.submit([serve, request = std::move(request), sender = delivery.user_id,
                     expiry = expiry_of(delivery)] {
            if (expiry && clock::uptime() >= *expiry) {
                logger.warning("Dropped a request for {} that expired before it could run.",
                               (*request)["method"].get_ref<const std::string&>());
                return;
            }
            serve(*request, sender);
        });
    };
}

}  // namespace

std::optional<Json> request_of(const amqp::Message& message) {
    std::optional<Json> request = body_of(message);
    return request && member(*request, "method").is_string() ? request : std::nullopt;
}

RPCServer::RPCServer(Dispatcher dispatcher, amqp::Broker broker, std::string topic,
                     std::string server, Admission admission)
    : dispatcher_(std::move(dispatcher)),
      admission_(std::move(admission)),
      broker_(std::move(broker)),
      topic_(std::move(topic)),
      server_(std::move(server)),
      producer_(broker_) {}

void RPCServer::start() {
    toolkit::ThreadPool pool(max_running_requests);
    const auto on_topic_request = hand_to(pool, [this](const Json& request, const auto& sender) {
        serve_topic_request(request, sender);
    });
    const auto on_fanout_request =
        hand_to(pool, [this](const Json& request, const auto& sender) { run(request, sender); });
    amqp::consume_forever(broker_, [&](amqp::Connection& connection) {
        connection.consume(request_queue(topic_), on_topic_request);
        if (!server_.empty()) {
            connection.consume(request_queue(topic_, server_), on_topic_request);
        }
        connection.consume(new_broadcast_queue(topic_), on_fanout_request);
        logger.info("Serving the topic {}.", topic_);
    });
}

void RPCServer::serve_topic_request(const Json& request, const std::string& sender) {
    Json result = run(request, sender);
    const Json& msg_id = member(request, "msg_id");
    if (!is_true(msg_id)) {
        return;
    }
    const Json reply = toolkit::make_object({{"result", std::move(result)}, {"msg_id", msg_id}});
    try {
        producer_.publish({.routing_key = reply_queue(toolkit::to_text(msg_id)).name,
                           .body = toolkit::dump_json(reply)});
    } catch (const amqp::Error& error) {
        logger.error("{}", error);
    }
}

Json RPCServer::run(const Json& request, const std::string& sender) const {
    const auto& method = request["method"].get_ref<const std::string&>();
    const auto found = dispatcher_.find(method);
    if (found == dispatcher_.end()) {
        return nullptr;
    }
    const toolkit::logging::RequestScope scope(method);
    try {
        const Json args = request.value("args", Json::object());
        if (admission_) {
            admission_(method, args, sender);
        }
        return found->second(args);
    } catch (const Refused& refusal) {
        logger.warning("Refused {} from {}: {}", method,
                       sender.empty() ? "a sender that does not say its broker user"
                                      : "the broker user " + text::quote(sender),
                       refusal.what());
        return nullptr;
    } catch (const std::exception& error) {
        logger.exception(error, "{}", error);
        return nullptr;
    }
}

}  // namespace kestro_dravik::agent
