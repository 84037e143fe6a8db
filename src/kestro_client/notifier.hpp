// Notifications for whoever listens on the message broker.
#pragma once

#include <string_view>

#include "kestro_client/settings.hpp"

namespace kestro_client {

// Publishes the event on the topic exchange NOTIFICATION_EXCHANGE under "notifications.info". What
// it tells of has happened already, so a failure is only logged.
void notify_info(const Settings& settings, const Json& payload, std::string_view event_type);

}  // namespace kestro_client
