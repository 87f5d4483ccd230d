#pragma once
// Reading the local formatter's small files whole: a missing or unreadable file counts as
// absent, and so does a record that does not decode. Any thread.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "foundation/JsonCoding.h"

namespace tavrin::formatting {

std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// The record in `path` in the 2001-epoch date form, or nothing.
template <class T>
std::optional<T> readLocalRecord(const std::filesystem::path& path) {
  const auto text = readWholeFile(path);
  if (!text) return std::nullopt;
  try {
    return foundation::decodeJson<T>(*text, foundation::JsonCodingOptions::referenceDate());
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace tavrin::formatting
