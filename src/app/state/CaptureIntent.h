#pragma once
// What one capture is for: built when a capture starts, kept as the active intent, and kept with
// the audio of a failed transcription for its retry. Main executor, except the screenshot
// prefetch, which runs on its own and is awaited when the Ask request is built.

#include <map>
#include <optional>
#include <string>

#include "app/state/AppStateEnums.h"
#include "ask/AssistantTurnState.h"
#include "cleanup/DictationContext.h"
#include "foundation/Uuid.h"
#include "insertion/ContextCapture.h"
#include "insertion/PasteRecords.h"
#include "runtime/Spawn.h"
#include "shortcuts/HotkeyAction.h"

namespace tavrin::app {

struct CaptureIntent {
  shortcuts::HotkeyAction action = shortcuts::HotkeyAction::dictate;
  RecordingDestination destination = RecordingDestination::cursor;
  bool isCommandMode = false;
  std::optional<cleanup::DictationContext> dictationContext;
  insertion::ContextCapture::SelectionStatus selectionStatus =
      insertion::ContextCapture::SelectionStatus::missing;
  insertion::ContextCapture::SelectionSource selectionSource =
      insertion::ContextCapture::SelectionSource::none;
  std::optional<runtime::TaskHandle<std::optional<cleanup::DictationContextScreenshot>>>
      askScreenshotPrefetchTask;
  bool isAssistantFollowUp = false;
  ask::AssistantTurnFollowUpInputMode assistantFollowUpInputMode =
      ask::AssistantTurnFollowUpInputMode::pushToTalk;
  // Kept with the audio of a failed dictation: the field it was recorded in. The retry's text
  // goes there or nowhere, whichever window has the keyboard by then.
  std::optional<insertion::PasteTarget> retryPasteTarget;
  // The top-level window that had the keyboard at the press, and its process (0: none known):
  // the retry's target when the program there exposed no text field.
  int64_t keyboardWindowID = 0;
  int32_t keyboardWindowPID = 0;
  // Kept with the audio of a failed dictation: the history row of that failure, which the
  // retry's row replaces (one dictation, one row).
  std::optional<foundation::Uuid> retriedHistoryEntryID;

  // The log metadata of capture and transcription events: the fields' case names, and the
  // application category when there is a dictation context.
  std::map<std::string, std::string> diagnosticsMetadata() const;
};

}  // namespace tavrin::app
