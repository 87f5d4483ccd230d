#pragma once
// The record of the former history file layout, read only to convert older files into
// current records when the history loads. Plain value; any thread.

#include <optional>
#include <string>

#include "library/history/TranscriptionEntry.h"

namespace tavrin::library {

// Where a former record's text went.
enum class TranscriptionDestination { cursor, things, clio };
TAVRIN_JSON_ENUM(TranscriptionDestination, cursor, things, clio)

struct LegacyStoredTranscriptionEntry {
  foundation::Uuid id{};
  std::string text{};
  runtime::WallTime timestamp{};
  double durationSeconds = 0;
  std::optional<TranscriptionOutcome> outcome{};
  std::optional<std::string> originalSelectedText{};
  std::optional<std::string> rawCommandTranscript{};
  std::optional<cleanup::CommandRoute> commandRoute{};
  std::optional<TranscriptionDestination> destination{};
  std::optional<std::string> rawSTTText{};
  std::optional<std::string> sttEngine{};
  std::optional<std::int64_t> sttLatencyMs{};

  bool operator==(const LegacyStoredTranscriptionEntry&) const = default;
  TAVRIN_JSON_FIELDS(LegacyStoredTranscriptionEntry, id, text, timestamp, durationSeconds, outcome,
                     originalSelectedText, rawCommandTranscript, commandRoute, destination, rawSTTText,
                     sttEngine, sttLatencyMs)
};

}  // namespace tavrin::library
