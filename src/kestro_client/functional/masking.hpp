// For secrets that are part of a plain text, and so are no Secret.
#pragma once

#include <string>

#include "kestro_client/common.hpp"

namespace kestro_client::functional {

// Masks the account of each URL, and the query parameters that are named like secrets.
std::string mask_url_credentials(std::string text);

// The same for every text of a value, at any depth.
Json mask_all_url_credentials(Json value);

}  // namespace kestro_client::functional
