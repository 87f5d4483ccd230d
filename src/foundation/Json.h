#pragma once
// The JSON value type of the whole system (nlohmann's, keeping keys in the order
// they were added), with a size- and depth-bounded reader that turns any
// malformed input into a JsonDecodingError. Any thread.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/JsonError.h"

namespace tavrin::foundation {

using Json = nlohmann::ordered_json;

struct JsonReadLimits {
  std::size_t maxBytes = 64 * 1024 * 1024;
  int maxDepth = 256;
};

// Parses UTF-8 JSON text (one value, surrounding white space allowed). Rejects
// invalid UTF-8, numbers too large for a double, and input beyond the limits.
// A key that occurs twice in one object keeps its last value.
Json parseJson(std::string_view text, JsonReadLimits limits = {});

}  // namespace tavrin::foundation
