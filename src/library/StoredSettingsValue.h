#pragma once
// A list kept as data in the settings store, read the way the library stores need it:
// the stored value's bytes whatever its type, so a value that does not decode, or was
// stored under another type than data, can be kept aside before a write replaces it.
// Any thread.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonCoding.h"
#include "foundation/JsonError.h"
#include "foundation/UserDefaults.h"

namespace tavrin::library {

struct StoredSettingsValue {
  // Data as it is; any other type in its JSON form, a text as written.
  std::string bytes;
  // False when the value is stored under another type than data.
  bool isData = false;
};

// The value under `key`, or none when the key is absent.
std::optional<StoredSettingsValue> storedSettingsValue(const foundation::UserDefaults& defaults,
                                                       std::string_view key);

// The value decoded as `T` (dates as seconds since the reference date), or none when it
// does not decode. A value stored under another type than data never decodes.
template <class T>
std::optional<T> decodeStoredSettingsValue(const StoredSettingsValue& value) {
  if (!value.isData) return std::nullopt;
  try {
    return foundation::decodeJson<T>(value.bytes, foundation::JsonCodingOptions::referenceDate());
  } catch (const foundation::JsonDecodingError&) {
    return std::nullopt;
  }
}

}  // namespace tavrin::library
