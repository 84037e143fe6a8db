// The pieces that the JSON Schemas of request bodies are made of.
#pragma once

#include <string>
#include <vector>

#include "kestro_client/common.hpp"
#include "toolkit/json.hpp"
#include "toolkit/json_schema.hpp"

namespace kestro_client::api {

// The standard ones, "flag", and "name": printable, and without blanks at its ends.
toolkit::json_schema::Formats body_formats();

Json null_type();

// True, false, or one of the usual texts for them. `bool_from_string` reads it.
Json boolean_type();

// `fallback` is for null, which is also what toolkit::member gives for an absent member.
bool bool_from_string(const Json& flag, bool fallback = false);

// An object that has no other members than these.
Json closed_object(Json properties, const std::vector<std::string>& required = {});

// An object whose one member is `name`.
Json wrapped(const std::string& name, Json schema);

}  // namespace kestro_client::api
