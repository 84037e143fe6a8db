#include "kestro_dravik/workers/nova_listener/listener.hpp"

#include <algorithm>
#include <array>

#include "kestro_dravik/settings.hpp"
#include "kestro_dravik/workers/nova_listener/tasks.hpp"
#include "toolkit/amqp/consumer.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::workers::nova_listener {
namespace {

namespace amqp = toolkit::amqp;

using toolkit::member;
using toolkit::parse_json;
using toolkit::text_member;

constexpr Logger logger{"kestro_dravik.workers.nova_listener.listener"};

// The compute service has two formats, and sends either or both. An evacuation is a rebuild.
// clang-format off
constexpr std::array arrivals{
    "compute.instance.create.end",                   "instance.create.end",
    "compute.instance.rebuild.end",                  "instance.rebuild.end",
    "compute.instance.live_migration.post.dest.end", "instance.live_migration_post_dest.end",
    "compute.instance.resize.confirm.end",           "instance.resize_confirm.end",
    "compute.instance.resize.revert.end",            "instance.resize_revert.end",
    "compute.instance.unshelve.end",                 "instance.unshelve.end",
};
// clang-format on

// Null if it cannot be read.
Json notification_in(const amqp::Message& message) {
    const Json body = parse_json(message.body).value_or(Json());
    const auto enveloped = text_member(body, "oslo.message");
    return enveloped ? parse_json(*enveloped).value_or(Json()) : body;
}

std::optional<std::string> server_id_in(const Json& payload) {
    const auto versioned = text_member(member(payload, "nova_object.data"), "uuid");
    return versioned ? versioned : text_member(payload, "instance_id");
}

void handle(const Json& notification) {
    const auto event_type = text_member(notification, "event_type");
    if (event_type && std::ranges::find(arrivals, *event_type) == arrivals.end()) {
        return;
    }
    const auto server_id = server_id_in(member(notification, "payload"));
    if (!event_type || !server_id) {
        logger.warning("Dropped a notification that cannot be read.");
        return;
    }
    logger.debug("{} of server {}", event_type, server_id);
    update_server_metadata.delay({*server_id});
}

}  // namespace

amqp::Queue own_queue() {
    const amqp::Exchange nova{
        .name = CONF().NOVA_EXCHANGE, .type = "topic", .durable = CONF().NOVA_EXCHANGE_DURABLE};
    return {.name = CONF().CELERY_APP_NAME + ".nova_listener",
            .bindings = {{nova, "notifications.info"}, {nova, "versioned_notifications.info"}},
            .durable = true,
            .expires = std::chrono::days(1)};
}

void start_worker() {
    amqp::consume_forever(kestro_client::get_rabbit_broker(CONF()), [](amqp::Connection& broker) {
        broker.set_prefetch(100);
        broker.consume(own_queue(), [](const amqp::Delivery& delivery) {
            handle(notification_in(delivery));
            delivery.acknowledge();  // Not before its task is queued.
        });
        logger.info("Listening to the exchange {}.", CONF().NOVA_EXCHANGE);
    });
}

}  // namespace kestro_dravik::workers::nova_listener
