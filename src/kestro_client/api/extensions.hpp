// The middleware that every API has. None of it logs a body, a query or a token.
#pragma once

#include <string>

#include "kestro_client/api/application.hpp"

namespace kestro_client::api {

// Gives the request an id, which its log records and its answer carry, and notes the caller's own.
Response RequestID(Request& request, const Handler& inner);

// One line for each request: who asked what, the status and the time taken.
Response RequestLog(Request& request, const Handler& inner);

// The same for the record, on a logger of its own and with the ids of user and project.
Middleware Audit(std::string service_name);

// Answers an APIError with its status and text.
Response APIErrorHandler(Request& request, const Handler& inner);

// Logs any other error, and answers 500 without a word about it.
Response UnknownErrorHandler(Request& request, const Handler& inner);

}  // namespace kestro_client::api
