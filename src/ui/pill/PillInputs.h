#pragma once
// What the floating pill reads of the app state, as one plain snapshot: the published values
// its display rules, texts and sizes depend on. The app-state adaptor fills it; tests build
// it by hand. Plain value; main executor.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/AppStateEnums.h"
#include "app/state/PillErrorState.h"
#include "app/state/TransientPillState.h"
#include "ask/AssistantTurnState.h"
#include "audio/AudioRoute.h"
#include "insertion/ApplicationIcon.h"
#include "runtime/Clock.h"

namespace tavrin::ui::pill {

// An application icon as premultiplied ARGB32 pixels, row by row.
using PillAppIcon = insertion::ApplicationIcon;

struct PillInputs {
  app::State state = app::State::awaitingAccessibility;
  std::optional<app::TransientPillState> transientFeedback;
  std::optional<app::PillErrorState> pillErrorState;
  // Whether an Ask answer is published, and the Ask records the answer card shows.
  bool hasAssistantAnswer = false;
  std::optional<::tavrin::ask::AssistantTurnAnswerState> assistantTurnAnswerState;
  std::optional<::tavrin::ask::AssistantTurnFollowUpState> assistantTurnFollowUpState;
  // The Ask shortcut's display text, the voice buttons' key hint.
  std::string commandShortcutDisplayText;

  app::RecordingDestination currentDestination = app::RecordingDestination::cursor;
  app::RecordingStartupState recordingStartupState = app::RecordingStartupState::inactive;
  bool isPTTRecording = false;
  bool isCommandModeRecording = false;
  bool durationWarningActive = false;
  std::optional<runtime::WallTime> recordingStartedAt;
  std::shared_ptr<const PillAppIcon> contextAppIcon;
  // The live transcript preview's text; none while no preview is published.
  std::optional<std::string> liveTranscriptPreview;
  std::optional<std::string> lastTranscription;
  std::optional<std::string> transcribingStatusMessage;
  std::optional<audio::AudioFailureReason> lastFailureReason;

  // The speech model's warm-up texts, as the app state words them.
  std::string speechModelPreparingStatusText = "Getting ready...";
  std::string speechModelWarmupStatusText = "Getting ready...";
  std::optional<std::string> speechModelWarmupProgressText;
  // The dictation shortcut's display text.
  std::string shortcutDisplayText;
  // Why the session gives no keyboard or text insertion (empty when it does), and whether
  // "Allow Microphone access" found no sound settings program to open.
  std::string accessibilityRefusal;
  bool soundSettingsMissing = false;
  // What the own formatting provider lacks while it is picked but not set up.
  std::optional<std::string> formattingSetupGap;

  bool operator==(const PillInputs&) const = default;
};

}  // namespace tavrin::ui::pill
