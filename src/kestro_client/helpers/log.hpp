// Error reporting to a Sentry service.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kestro_client/settings.hpp"

namespace kestro_client {

// Reports the records of `loggers` and their descendants, at the settings' level or above, as
// events of `module_name`, from a thread of its own: whoever logs never waits, and when the service
// cannot keep up, events are dropped. Its destruction gives those under way a few seconds. Throws
// ValueError if the DSN is malformed.
std::shared_ptr<toolkit::logging::Handler> make_sentry_handler(std::string module_name,
                                                               const SentrySettings& settings,
                                                               std::vector<std::string> loggers);

}  // namespace kestro_client
