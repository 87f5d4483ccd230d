#pragma once
// Typed errors of the JSON layer: what went wrong while reading or writing a
// record, and where (the key path, for example `error.code` or `entries[3].term`).
// Plain values; any thread.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::foundation {

enum class JsonDecodingErrorCode {
  malformedJson,   // not JSON at all, or not UTF-8
  inputTooLarge,   // more bytes than the reader accepts
  nestingTooDeep,  // more nested arrays and objects than the reader accepts
  missingKey,      // a required key is not there
  nullValue,       // a required key holds null
  wrongType,  // a value of another JSON type (a text where a number belongs, a fraction for a whole number)
  unknownEnumValue,  // a text outside an enumeration's table
  invalidDate,       // a date text or number that is not a valid date in the expected form
  numberOutOfRange,  // a number that does not fit the field
  invalidValue,      // a value of the right type that the record refuses
};

// The user-facing description of a decoding error code.
std::string_view describe(JsonDecodingErrorCode code);

class JsonDecodingError : public std::runtime_error {
 public:
  JsonDecodingError(JsonDecodingErrorCode code, std::string path, std::string detail);

  JsonDecodingErrorCode code() const { return code_; }
  // The key path of the offending value; empty for the top-level value.
  const std::string& path() const { return path_; }
  const std::string& detail() const { return detail_; }

 private:
  JsonDecodingErrorCode code_;
  std::string path_;
  std::string detail_;
};

enum class JsonEncodingErrorCode {
  nonFiniteNumber,  // NaN or an infinity, which JSON cannot hold
};

std::string_view describe(JsonEncodingErrorCode code);

class JsonEncodingError : public std::runtime_error {
 public:
  JsonEncodingError(JsonEncodingErrorCode code, std::string path);

  JsonEncodingErrorCode code() const { return code_; }
  const std::string& path() const { return path_; }

 private:
  JsonEncodingErrorCode code_;
  std::string path_;
};

}  // namespace tavrin::foundation
