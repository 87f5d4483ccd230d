#pragma once
// The backend's answer to one assistant turn: its session, outcome, issues, speech,
// display, proposed actions and reason, and the progress report of a run. Wire records
// only: the application requests no turn or run stream. Plain values, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/TavrinAssistantTurnAction.h"
#include "backend/WireEnum.h"

namespace tavrin::backend {

enum class TavrinAssistantTurnSessionDecision { continue_, new_ };
enum class TavrinAssistantTurnAnchor { selectedText, focusedApp, none };
enum class TavrinAssistantTurnOutcome { answer, apply, preview, review, ask, noop, none };

template <>
struct WireValues<TavrinAssistantTurnSessionDecision> {
  using E = TavrinAssistantTurnSessionDecision;
  static constexpr std::array table{
      std::pair{E::continue_, std::string_view{"continue"}},
      std::pair{E::new_, std::string_view{"new"}},
  };
};

template <>
struct WireValues<TavrinAssistantTurnAnchor> {
  using E = TavrinAssistantTurnAnchor;
  static constexpr std::array table{
      std::pair{E::selectedText, std::string_view{"selected_text"}},
      std::pair{E::focusedApp, std::string_view{"focused_app"}},
      std::pair{E::none, std::string_view{"none"}},
  };
};

template <>
struct WireValues<TavrinAssistantTurnOutcome> {
  using E = TavrinAssistantTurnOutcome;
  static constexpr std::array table{
      std::pair{E::answer, std::string_view{"answer"}},   std::pair{E::apply, std::string_view{"apply"}},
      std::pair{E::preview, std::string_view{"preview"}}, std::pair{E::review, std::string_view{"review"}},
      std::pair{E::ask, std::string_view{"ask"}},         std::pair{E::noop, std::string_view{"noop"}},
      std::pair{E::none, std::string_view{"none"}},
  };
};

struct TavrinAssistantTurnSession {
  std::string id;
  TavrinAssistantTurnSessionDecision decision{};
  TavrinAssistantTurnAnchor anchor{};
  std::string title;
  std::optional<std::string> contextFingerprint;
  bool operator==(const TavrinAssistantTurnSession&) const = default;
};

struct TavrinAssistantTurnIssue {
  std::string code;
  std::optional<std::string> field;
  bool operator==(const TavrinAssistantTurnIssue&) const = default;
};

struct TavrinAssistantTurnSpeech {
  std::string text;
  bool shouldSpeak = false;
  bool operator==(const TavrinAssistantTurnSpeech&) const = default;
};

struct TavrinAssistantTurnDisplay {
  std::string title;
  std::string body;
  bool operator==(const TavrinAssistantTurnDisplay&) const = default;
};

struct TavrinAssistantTurnResponse {
  std::string contractVersion;
  TavrinAssistantTurnSession session;
  TavrinAssistantTurnOutcome outcome{};
  std::vector<TavrinAssistantTurnIssue> issues;
  std::optional<TavrinAssistantTurnSpeech> speech;
  std::optional<TavrinAssistantTurnDisplay> display;
  std::vector<TavrinAssistantTurnAction> actions;
  std::string reason;
  bool operator==(const TavrinAssistantTurnResponse&) const = default;
};

struct TavrinAssistantRunProgressEvent {
  std::string stage;
  std::string status;
  std::int64_t elapsedMs = 0;
  std::optional<std::int64_t> durationMs;
  std::optional<std::int64_t> iteration;
  std::optional<std::string> lane;
  std::optional<std::string> providerProfile;
  std::optional<std::string> model;
  std::optional<TavrinAssistantToolName> toolName;
  std::optional<std::string> outcome;
  std::optional<std::string> reason;
  bool operator==(const TavrinAssistantRunProgressEvent&) const = default;
};

}  // namespace tavrin::backend
