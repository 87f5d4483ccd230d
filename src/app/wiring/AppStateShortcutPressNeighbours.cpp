// The shortcut press's neighbours over the app state's concerns.
#include "app/AppState.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/formatting/Formatting.h"
#include "app/session/ShortcutPressNeighbours.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"

namespace tavrin::app {

std::optional<RecordingGateFailure> AppStateShortcutPressNeighbours::recordingGateFailure(
    shortcuts::HotkeyAction action) {
  return state_.sessionNeighbours().recordingGateFailure(state_, action);
}

bool AppStateShortcutPressNeighbours::handsFreeLinkedToModifierOnlyShortcut() const {
  const auto& shortcuts = state_.shortcuts();
  return shortcuts.handsFreeMode.get() == shortcuts::HandsFreeShortcutMode::linked &&
         shortcuts.shortcutBinding.get().kind.isModifierOnly();
}

backend::FormattingMode AppStateShortcutPressNeighbours::formattingMode() const {
  return state_.formatting().formattingMode().get();
}

bool AppStateShortcutPressNeighbours::llmPostProcessingEnabled() const {
  return state_.formatting().llmPostProcessingEnabled().get();
}

bool AppStateShortcutPressNeighbours::isAIFormattingAvailable() const {
  return state_.formatting().isAIFormattingAvailable();
}

void AppStateShortcutPressNeighbours::stopManagedLocalFormatterUnlessActive(std::string_view reason) {
  state_.formatting().stopManagedLocalDaemonUnlessActive(reason);
}

std::string AppStateShortcutPressNeighbours::speechModelStatusSummary() const {
  return state_.speechModel().speechModelStatusSummary();
}

std::string AppStateShortcutPressNeighbours::stateDiagnosticName() const {
  return std::string(state_.diagnostics().stateDiagnosticName());
}

std::string AppStateShortcutPressNeighbours::visibleWindowsDescription() const {
  return state_.diagnostics().visibleWindowsDescription();
}

AudioPreflightStatus AppStateShortcutPressNeighbours::audioPreflightStatus() const {
  return state_.statusLines().audioPreflightStatus().get();
}

void AppStateShortcutPressNeighbours::performPillErrorAction() { state_.performPillErrorAction(); }

void AppStateShortcutPressNeighbours::refreshReadinessState() { state_.refreshReadinessState(); }

}  // namespace tavrin::app
