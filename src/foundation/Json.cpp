#include "foundation/Json.h"

#include <string>

namespace tavrin::foundation {

Json parseJson(std::string_view text, JsonReadLimits limits) {
  if (text.size() > limits.maxBytes) {
    throw JsonDecodingError(
        JsonDecodingErrorCode::inputTooLarge, "",
        std::to_string(text.size()) + " bytes, at most " + std::to_string(limits.maxBytes));
  }
  const Json::parser_callback_t guard = [&limits](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= limits.maxDepth) {
      throw JsonDecodingError(JsonDecodingErrorCode::nestingTooDeep, "",
                              "more than " + std::to_string(limits.maxDepth) + " levels");
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), guard);
  } catch (const Json::exception& error) {
    throw JsonDecodingError(JsonDecodingErrorCode::malformedJson, "", error.what());
  }
}

}  // namespace tavrin::foundation
