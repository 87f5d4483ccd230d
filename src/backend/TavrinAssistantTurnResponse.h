#pragma once
// The backend's answer to one assistant turn: its session, outcome, issues, speech,
// display, proposed actions and reason, and the progress report of a run. Wire records
// only: the application requests no turn or run stream. Plain values, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/TavrinAssistantTurnAction.h"
#include "backend/TavrinJSON.h"

namespace tavrin::backend {

enum class TavrinAssistantTurnSessionDecision { continue_, new_ };
enum class TavrinAssistantTurnAnchor { selectedText, focusedApp, none };
enum class TavrinAssistantTurnOutcome { answer, apply, preview, review, ask, noop, none };

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantTurnSessionDecision, (continue_, "continue"), (new_, "new"))

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantTurnAnchor, (selectedText, "selected_text"), (focusedApp, "focused_app"),
                      (none, "none"))

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantTurnOutcome, (answer, "answer"), (apply, "apply"), (preview, "preview"),
                      (review, "review"), (ask, "ask"), (noop, "noop"), (none, "none"))

struct TavrinAssistantTurnSession {
  std::string id{};
  TavrinAssistantTurnSessionDecision decision{};
  TavrinAssistantTurnAnchor anchor{};
  std::string title{};
  std::optional<std::string> contextFingerprint{};
  bool operator==(const TavrinAssistantTurnSession&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantTurnSession, id, decision, anchor, title, contextFingerprint)
};

struct TavrinAssistantTurnIssue {
  std::string code{};
  std::optional<std::string> field{};
  bool operator==(const TavrinAssistantTurnIssue&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantTurnIssue, code, field)
};

struct TavrinAssistantTurnSpeech {
  std::string text{};
  bool shouldSpeak = false;
  bool operator==(const TavrinAssistantTurnSpeech&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantTurnSpeech, text, shouldSpeak)
};

struct TavrinAssistantTurnDisplay {
  std::string title{};
  std::string body{};
  bool operator==(const TavrinAssistantTurnDisplay&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantTurnDisplay, title, body)
};

struct TavrinAssistantTurnResponse {
  std::string contractVersion{};
  TavrinAssistantTurnSession session{};
  TavrinAssistantTurnOutcome outcome{};
  std::vector<TavrinAssistantTurnIssue> issues{};
  std::optional<TavrinAssistantTurnSpeech> speech{};
  std::optional<TavrinAssistantTurnDisplay> display{};
  std::vector<TavrinAssistantTurnAction> actions{};
  std::string reason{};
  bool operator==(const TavrinAssistantTurnResponse&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantTurnResponse, contractVersion, session, outcome, issues, speech, display,
                     actions, reason)
};

struct TavrinAssistantRunProgressEvent {
  std::string stage{};
  std::string status{};
  std::int64_t elapsedMs = 0;
  std::optional<std::int64_t> durationMs{};
  std::optional<std::int64_t> iteration{};
  std::optional<std::string> lane{};
  std::optional<std::string> providerProfile{};
  std::optional<std::string> model{};
  std::optional<TavrinAssistantToolName> toolName{};
  std::optional<std::string> outcome{};
  std::optional<std::string> reason{};
  bool operator==(const TavrinAssistantRunProgressEvent&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantRunProgressEvent, stage, status, elapsedMs, durationMs, iteration, lane,
                     providerProfile, model, toolName, outcome, reason)
};

}  // namespace tavrin::backend
