// The everyday names of the layers below, for all of this namespace.
#pragma once

#include "kestro_client/common.hpp"

namespace kestro_dravik {

namespace clock = toolkit::clock;
namespace text = toolkit::text;

using kestro_client::format;
using kestro_client::Json;
using kestro_client::Logger;
using kestro_client::Seconds;
using kestro_client::Secret;
using kestro_client::ValueError;

}  // namespace kestro_dravik
