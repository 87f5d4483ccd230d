#pragma once
// Helpers shared by the wire-model tests: whole-second UTC dates, and reading and
// writing records through the shared backend coders. Test code only.

#include <chrono>
#include <string>
#include <string_view>

#include "backend/TavrinJSON.h"

namespace tavrin::backend::testing {

inline WireDate utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours{hour} +
         minutes{minute} + seconds{second};
}

template <class T>
T decode(std::string_view json) {
  return TavrinJSON::decoder.decode<T>(json);
}

template <class T>
bool decodes(std::string_view json) {
  try {
    TavrinJSON::decoder.decode<T>(json);
    return true;
  } catch (const TavrinJSON::DecodingError&) {
    return false;
  }
}

template <class T>
std::string encode(const T& value) {
  return TavrinJSON::encoder.encode(value);
}

}  // namespace tavrin::backend::testing
