// The toolkit's everyday names, for all of this namespace.
#pragma once

#include "toolkit/clock.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/format.hpp"
#include "toolkit/json_fwd.hpp"
#include "toolkit/logging.hpp"
#include "toolkit/secret.hpp"
#include "toolkit/text.hpp"

namespace kestro_client {

namespace clock = toolkit::clock;
namespace text = toolkit::text;

using toolkit::format;
using toolkit::Json;
using toolkit::Secret;
using toolkit::ValueError;
using toolkit::clock::Seconds;
using toolkit::logging::Logger;

}  // namespace kestro_client
