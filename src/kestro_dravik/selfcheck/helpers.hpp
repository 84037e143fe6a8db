// What the checks of the database, the broker and the cloud share.
#pragma once

#include <filesystem>

#include "kestro_client/functional/base.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/amqp/broker.hpp"

namespace kestro_dravik::selfcheck {

using kestro_client::functional::fail;
using kestro_client::functional::pass;
using kestro_client::functional::ServiceType;
using kestro_client::functional::skip;

// The broker of the system's own workers.
toolkit::amqp::Broker rabbit_broker();

// Fails the check unless a connection to the database can be opened. It is closed again at once:
// each check that needs the database asks for itself.
void check_db_connection();

// Whether the path names anything, following links. One that cannot be examined does not.
bool path_exists(const std::filesystem::path& path);

}  // namespace kestro_dravik::selfcheck
