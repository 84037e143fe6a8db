// The names of the JSON types, for headers that only pass them on: json.hpp is slow to compile.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace toolkit {

// Objects keep their members in the order they were added.
using Json = nlohmann::ordered_json;

class JsonWriter;

// A value as a message shows it: a text bare, anything else like {'key': [1, None, True]}.
std::string to_text(const Json& value);

}  // namespace toolkit
