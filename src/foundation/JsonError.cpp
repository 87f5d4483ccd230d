#include "foundation/JsonError.h"

namespace tavrin::foundation {
namespace {

std::string where(const std::string& path) {
  return path.empty() ? std::string{"the top level"} : "\"" + path + "\"";
}

std::string decodingMessage(JsonDecodingErrorCode code, const std::string& path, const std::string& detail) {
  std::string message{describe(code)};
  message += " (at " + where(path);
  if (!detail.empty()) message += ": " + detail;
  return message + ")";
}

}  // namespace

std::string_view describe(JsonDecodingErrorCode code) {
  switch (code) {
    case JsonDecodingErrorCode::malformedJson:
      return "The data is not valid JSON.";
    case JsonDecodingErrorCode::inputTooLarge:
      return "The JSON data is too large.";
    case JsonDecodingErrorCode::nestingTooDeep:
      return "The JSON data is nested too deeply.";
    case JsonDecodingErrorCode::missingKey:
      return "A required value is missing.";
    case JsonDecodingErrorCode::nullValue:
      return "A required value is null.";
    case JsonDecodingErrorCode::wrongType:
      return "A value has the wrong type.";
    case JsonDecodingErrorCode::unknownEnumValue:
      return "A value is not one of the known choices.";
    case JsonDecodingErrorCode::invalidDate:
      return "A date could not be read.";
    case JsonDecodingErrorCode::numberOutOfRange:
      return "A number is out of range.";
    case JsonDecodingErrorCode::invalidValue:
      return "A value is not valid.";
  }
  return "The data could not be read.";
}

JsonDecodingError::JsonDecodingError(JsonDecodingErrorCode code, std::string path, std::string detail)
    : std::runtime_error(decodingMessage(code, path, detail)),
      code_(code),
      path_(std::move(path)),
      detail_(std::move(detail)) {}

std::string_view describe(JsonEncodingErrorCode code) {
  switch (code) {
    case JsonEncodingErrorCode::nonFiniteNumber:
      return "A number that is not finite cannot be written as JSON.";
  }
  return "The value could not be written as JSON.";
}

JsonEncodingError::JsonEncodingError(JsonEncodingErrorCode code, std::string path)
    : std::runtime_error(std::string{describe(code)} + " (at " + where(path) + ")"),
      code_(code),
      path_(std::move(path)) {}

}  // namespace tavrin::foundation
