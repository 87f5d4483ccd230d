#include "ui/pill/PillContent.h"

#include <variant>

namespace tavrin::ui::pill {

namespace {
using DS = DisplayState;
using Kind = StateContent::Kind;

constexpr std::string_view kWarningSymbol = "exclamationmark.triangle.fill";

StateContent rowContent(StatusRow row) { return {Kind::statusRow, std::move(row), {}}; }

StateContent iconRow(std::string_view icon, PillColor color, std::string_view text) {
  StatusRow row;
  row.icon = std::string(icon);
  row.iconColor = color;
  row.text = std::string(text);
  return rowContent(std::move(row));
}

StatusRow warningStatusRow(PillColor color, std::string_view title, double size) {
  StatusRow row;
  row.icon = std::string(kWarningSymbol);
  row.iconColor = color;
  row.iconPointSize = size;
  row.iconOpacity = 1;
  row.iconSemibold = true;
  row.text = std::string(title);
  return row;
}

StateContent spinnerRow(std::string text) {
  StatusRow row;
  row.leadingSpinner = true;
  row.text = std::move(text);
  return rowContent(std::move(row));
}

std::string assistantWorkingLabel(const PillInputs& inputs) {
  if (inputs.transientFeedback) {
    if (const auto* working =
            std::get_if<app::TransientPillState::AssistantWorking>(&inputs.transientFeedback->value))
      return working->text;
  }
  return "Processing...";
}

std::string startupBlockedLabel(const PillInputs& inputs) {
  if (inputs.transientFeedback &&
      inputs.transientFeedback->value ==
          app::TransientPillState::Value(app::StartupBlockReason::speechModelWarmup))
    return inputs.speechModelWarmupStatusText;
  return inputs.speechModelPreparingStatusText;
}

std::string failureText(const audio::AudioFailureReason& reason) {
  using K = audio::AudioFailureReason::Kind;
  switch (reason.kind) {
    case K::intendedDeviceUnavailable:
      return "Mic unavailable";
    case K::preflightInterruptedByTopology:
      return "Mic changed";
    case K::engineStartFailedUnstableRoute:
      return "Mic settling";
    case K::engineStartedNoBuffers:
      return "No audio";
    case K::captureCancelledByRouteChange:
      return "Input changed";
    case K::noInputDevice:
      return "No microphone";
  }
  return "Input changed";
}
}  // namespace

std::string audioRouteChangedText(const std::optional<audio::AudioFailureReason>& reason) {
  return reason ? failureText(*reason) : "Input changed";
}

std::string audioFailedText(const std::optional<audio::AudioFailureReason>& reason) {
  return reason ? failureText(*reason) : "Tap to retry";
}

StateContent stateContent(DisplayState rendered, const PillInputs& inputs) {
  switch (rendered) {
    case DS::idleResting:
      return {Kind::restingGlyph, {}, {}};
    case DS::recording:
    case DS::transcribing:
    case DS::silenceWarning:
      return {Kind::capture, {}, {}};
    case DS::assistantTurnAnswer:
      return {Kind::answerCard, {}, {}};
    case DS::pillError:
      return {Kind::errorCard, {}, {}};
    case DS::permissionWarning:
    case DS::smartFormattingDisabled:
    case DS::commandFailed:
      return {Kind::loneWarning, {}, {}};
    case DS::audioRecovering:
      return {Kind::spinner, {}, "Getting ready"};
    case DS::startupLoading:
      return {Kind::spinner, {}, inputs.speechModelPreparingStatusText};
    case DS::startupBlocked:
      return {Kind::spinner, {}, startupBlockedLabel(inputs)};
    case DS::noSpeech:
      return {Kind::notice, {}, "No speech detected"};
    case DS::tooShort:
      return {Kind::notice, {}, "Too short"};
    case DS::durationWarning:
      return {Kind::notice, {}, "Still recording\u2026"};
    case DS::modelFailed: {
      StatusRow row = warningStatusRow(PillColor::red, "Speech model failed", 12);
      row.iconOpacity = 0.95;
      row.trailingText = "Retry";
      row.trailingColor = PillColor::accent;
      row.tap = RowTap::retryModelWarmup;
      return rowContent(std::move(row));
    }
    case DS::transcriptionError: {
      StatusRow row = warningStatusRow(PillColor::red, "Failed", 11);
      row.trailingText = "Retry";
      row.trailingColor = PillColor::systemBlue;
      row.tap = RowTap::retryFailedTranscription;
      return rowContent(std::move(row));
    }
    case DS::audioRouteChanged:
      return iconRow("waveform.and.mic", PillColor::orange, audioRouteChangedText(inputs.lastFailureReason));
    case DS::audioFailed: {
      auto content = iconRow("mic.badge.xmark", PillColor::orange, audioFailedText(inputs.lastFailureReason));
      content.row.tap = RowTap::retryAudio;
      return content;
    }
    case DS::copiedToClipboard:
      return iconRow("doc.on.clipboard", PillColor::white, "Copied to clipboard");
    case DS::tavrinConnecting:
      return spinnerRow("Connecting...");
    case DS::assistantWorking:
      return spinnerRow(assistantWorkingLabel(inputs));
    case DS::commandUnavailableCommandSpecific:
      return rowContent(warningStatusRow(PillColor::orange, "Ask unavailable", 12));
    case DS::selectionTooLarge:
      return iconRow("text.redaction", PillColor::orange, "Selection too long");
    case DS::selectionRequired:
      return iconRow("text.cursor", PillColor::orange, "Selection required");
    case DS::selectionUnavailable:
      return iconRow("text.magnifyingglass", PillColor::orange, "Selection unavailable");
    case DS::secureInputBlocked:
      return iconRow("lock.fill", PillColor::orange, "Secure field");
    case DS::hotkeysRecovering:
      return iconRow("pause.circle.fill", PillColor::orange, "Shortcuts paused, recovering");
    case DS::hotkeysRestored:
      return iconRow("checkmark.circle.fill", PillColor::green, "Shortcuts are back");
  }
  return {Kind::restingGlyph, {}, {}};
}

}  // namespace tavrin::ui::pill
