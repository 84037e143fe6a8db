#pragma once

#include "kestro_client/api/application.hpp"

namespace kestro_client::api {

// Admits only callers whose X-Auth-Token the identity service vouches for, and leaves what it says
// in the request. It remembers a valid token for TOKEN_CACHE_TIME, and never longer than its life
// from issue to expiry, and a refused one for TOKEN_CACHE_TIME, apart; callers that bring the same
// token at once share one validation. Tokens that no cache knows wait their turn, a few at a time,
// the addresses whose tokens are refused behind the others; the client's address is the one that
// a proxy of TRUSTED_PROXIES names. Throws HTTPUnauthorized, or HTTPServiceUnavailable when the
// identity service cannot be asked.
Middleware auth_token(const Settings& settings);

}  // namespace kestro_client::api
