#pragma once
// The three error bodies the backend answers a failed call with: a flat HTTP error, a
// generic error with a nested detail, and the AI services' error whose detail has the
// fields of the stream error. The clients try them in their own order and turn the
// first that reads into a TavrinAPIError. Plain values, any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "backend/TavrinAssistantTurnStreamError.h"

namespace tavrin::backend {

struct TavrinHTTPErrorEnvelope {
  std::int64_t statusCode = 0;
  std::string error{};
  std::string message{};
  std::optional<std::string> requestId{};
  bool operator==(const TavrinHTTPErrorEnvelope&) const = default;
  TAVRIN_JSON_FIELDS(TavrinHTTPErrorEnvelope, statusCode, error, message, requestId)
};

struct TavrinGenericErrorEnvelope {
  struct Detail {
    std::optional<std::string> message;
    std::optional<std::string> code;
    bool operator==(const Detail&) const = default;
    TAVRIN_JSON_FIELDS(Detail, message, code)
  };

  Detail error{};
  bool operator==(const TavrinGenericErrorEnvelope&) const = default;
  TAVRIN_JSON_FIELDS(TavrinGenericErrorEnvelope, error)
};

struct TavrinAIErrorEnvelope {
  // The same six fields, keys and reading rules as the stream error, built once.
  using Detail = TavrinAssistantTurnStreamError;

  Detail error{};
  bool operator==(const TavrinAIErrorEnvelope&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAIErrorEnvelope, error)
};

}  // namespace tavrin::backend
