#include "kestro_client/notifier.hpp"

#include "toolkit/amqp/publisher.hpp"
#include "toolkit/json.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_client {
namespace {

namespace amqp = toolkit::amqp;

constexpr Logger logger{"kestro_client.notifier"};

}  // namespace

void notify_info(const Settings& settings, const Json& payload, std::string_view event_type) {
    const amqp::Exchange exchange{.name = settings.NOTIFICATION_EXCHANGE, .type = "topic"};
    const amqp::Message message{
        .exchange = exchange.name,
        .routing_key = "notifications.info",
        .body = toolkit::dump_json(toolkit::make_object({
            {"event_type", event_type},
            {"priority", "INFO"},
            {"timestamp", clock::to_iso(clock::now())},
            {"message_id", toolkit::uuid::generate()},
            {"payload", payload},
        })),
        .persistent = true,
    };
    try {
        amqp::Publisher::shared(get_rabbit_broker(settings))
            .publish(message, [&](amqp::Connection& broker) { broker.declare(exchange); });
    } catch (const std::exception& error) {
        logger.exception(error, "Couldn't send the notification {}: {}", event_type, error);
    }
}

}  // namespace kestro_client
