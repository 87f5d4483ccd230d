#pragma once
// Signed 128-bit arithmetic for spoken numbers: long phrases (sextillions, chains of
// "hundred") must never overflow silently, so every step is checked. Any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::itn {

// __int128 is a GNU extension; declaring it through __extension__ keeps -Wpedantic quiet.
__extension__ typedef __int128 Int128;

inline std::optional<Int128> checkedAdd(Int128 a, Int128 b) {
  Int128 sum;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

inline std::optional<Int128> checkedMul(Int128 a, Int128 b) {
  Int128 product;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// The value as a machine word, or nothing when it does not fit.
inline std::optional<std::int64_t> toInt64(Int128 value) {
  if (value < INT64_MIN || value > INT64_MAX) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// Plain decimal: no grouping, no leading zeros, "-" for negative values.
std::string toDecimal(Int128 value);

}  // namespace tavrin::itn
