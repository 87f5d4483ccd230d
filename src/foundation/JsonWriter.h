#pragma once
// Writes a JSON value as text in the exact byte forms the system's files and
// requests use: compact or pretty-printed, object keys in their stored order or
// sorted, and "/" optionally escaped as "\/". Pure functions; any thread.

#include <string>

#include "foundation/Json.h"

namespace tavrin::foundation {

struct JsonWriteStyle {
  // Pretty: one member or element per line, two spaces per level, "key" : value.
  // Compact: no white space at all.
  bool pretty = false;
  // Sorted: every object's keys in ascending order of their UTF-8 bytes (that is,
  // of their code points). Otherwise keys stand in the order they were added,
  // which for an encoded record is the order of its fields.
  bool sortedKeys = false;
  bool escapeSlashes = false;

  static constexpr JsonWriteStyle compact() { return {}; }
  static constexpr JsonWriteStyle compactSorted() { return {.pretty = false, .sortedKeys = true}; }
  static constexpr JsonWriteStyle prettySorted() { return {.pretty = true, .sortedKeys = true}; }
  constexpr JsonWriteStyle withEscapedSlashes() const {
    JsonWriteStyle style = *this;
    style.escapeSlashes = true;
    return style;
  }
};

// Strings are written as UTF-8 with the short escapes for '"', '\\', backspace,
// form feed, line feed, carriage return and tab, other control characters as
// \u00XX, and every byte that is not valid UTF-8 replaced by U+FFFD. Whole
// numbers are written in decimal; fractional numbers in the shortest form that
// reads back to the same double, always with a '.' or an exponent so they stay
// fractional. Throws JsonEncodingError for a number that is not finite.
std::string writeJson(const Json& value, JsonWriteStyle style = {});

}  // namespace tavrin::foundation
