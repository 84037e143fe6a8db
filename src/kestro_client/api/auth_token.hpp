#pragma once

#include "kestro_client/api/application.hpp"

namespace kestro_client::api {

// Admits only callers whose X-Auth-Token the identity service vouches for, and leaves what it says
// in the request. It remembers a valid token for TOKEN_CACHE_TIME, and never longer than its life
// from issue to expiry, and a refused one for TOKEN_CACHE_TIME, apart; callers that bring the same
// token at once share one validation. One client address may have 4 validations going on at once,
// and 10 a second. Throws HTTPUnauthorized, HTTPTooManyRequests beyond those bounds, or
// HTTPServiceUnavailable when the identity service cannot be asked.
Middleware auth_token(const Settings& settings);

}  // namespace kestro_client::api
