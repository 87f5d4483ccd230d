// What a press reads of the desktop before its capture starts: the application in front
// (whose icon the pill shows), the secure-field check and its refusal, the insertion target
// or the Ask availability, the context in the press's mode with its notice, the intent and
// the Ask screenshot; the follow-up Ask of a shown answer, and a held dictation turned into
// Ask.
#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "app/session/ShortcutPress.h"
#include "foundation/JsonEnum.h"
#include "foundation/UnicodeText.h"
#include "foundation/UrlComponents.h"
#include "insertion/SecureInputGuard.h"

namespace tavrin::app {

namespace {

namespace fmt = session_format;
using insertion::ContextCapture;
using shortcuts::HotkeyAction;
using KeyPressMetadata = foundation::DiagnosticLog::Metadata;

std::string commandAvailabilityName(CommandModeAvailability availability) {
  switch (availability) {
    case CommandModeAvailability::disabled:
      return "disabled";
    case CommandModeAvailability::ready:
      return "ready";
    case CommandModeAvailability::unavailable:
      return "unavailable";
  }
  return "unavailable";
}

std::string keyPressNoticeLabel(const cleanup::DictationContext& context) {
  if (context.appName && !context.appName->empty()) return *context.appName;
  return std::string(cleanup::promptLabel(context.appCategory));
}

TransientPillState keyPressContextNotice(const cleanup::DictationContext& context, bool isCommandMode,
                                         ContextCapture::SelectionStatus status) {
  const std::string label = keyPressNoticeLabel(context);
  if (!isCommandMode) return TransientPillState::Value(TransientPillState::ContextDetected{label});
  if (status == ContextCapture::SelectionStatus::confirmed && context.selectedText &&
      !context.selectedText->empty())
    return TransientPillState::Value(TransientPillState::CommandDetected{"Editing: " + label});
  if (context.fieldText)
    return TransientPillState::Value(TransientPillState::CommandDetected{"Ask: " + label});
  return TransientPillState::Value(TransientPillState::CommandDetected{"Ask"});
}

std::string keyPressCharacterCount(const std::optional<std::string>& text) {
  return std::to_string(text ? foundation::graphemeCount(*text) : 0);
}

std::string keyPressURLHost(const std::optional<std::string>& url) {
  if (!url) return "nil";
  const auto parsed = foundation::UrlComponents::parse(*url);
  if (!parsed || !parsed->host || parsed->host->empty()) return "nil";
  return *parsed->host;
}

// The keys `context.captured` and `recording.promoted_to_command` share.
KeyPressMetadata keyPressContextMetadata(const ContextCapture::CaptureResult& captured) {
  const auto& context = captured.context;
  return {{"appCategory", std::string(cleanup::rawValue(context.appCategory))},
          {"appBundleID", context.appBundleID.value_or("unknown")},
          {"selectionStatus", std::string(foundation::wireValue(captured.selectionStatus))},
          {"selectionSource", std::string(foundation::wireValue(captured.selectionSource))},
          {"fieldTextLength", keyPressCharacterCount(context.fieldText)},
          {"selectedTextLength", keyPressCharacterCount(context.selectedText)},
          {"screenshotTargetPresent", fmt::flag(context.screenshotTarget.has_value())}};
}

}  // namespace

ContextCapture* ShortcutPress::keyPressContextCapture() {
  if (!keyPressDesktop_) return nullptr;
  if (!keyPressContextCapture_) {
    auto& desktop = *keyPressDesktop_;
    insertion::SecureInputEvaluator evaluator = [&accessibility = desktop.accessibility](
                                                    std::optional<cleanup::AppCategory> category,
                                                    std::optional<std::string> bundleID) {
      return insertion::SecureInputGuard::evaluate(accessibility, category, std::move(bundleID));
    };
    auto capture = std::make_unique<ContextCapture>(ContextCapture::Services{
        desktop.accessibility, desktop.windows, desktop.browsers, desktop.keystrokes, desktop.clipboard,
        main_, log_.writer(), std::move(evaluator), ask_.askScreenshotTargetLookup()});
    // The capture goes with the session, before the shell's desktop, taking any clipboard
    // restore still pending with it.
    keyPressContextCapture_ = std::move(capture);
  }
  return keyPressContextCapture_.get();
}

KeyPressApplication ShortcutPress::readKeyPressApplication() {
  KeyPressApplication application;
  if (keyPressDesktop_) {
    application.window = keyPressDesktop_->windows.activeWindow();
    if (application.window) {
      application.bundleID = application.window->appIdentity;
      application.name = application.window->appName;
      application.icon = keyPressDesktop_->windows.windowIcon(application.window->windowID);
    }
  }
  std::optional<cleanup::FrontmostApplication> front;
  if (application.window) front = cleanup::FrontmostApplication{application.bundleID, application.name};
  application.category = cleanup::classifyApplication(front);
  return application;
}

std::optional<insertion::SecureInputGuard::Evaluation> ShortcutPress::focusedSecureFieldEvaluation(
    const KeyPressApplication& application) {
  if (!keyPressDesktop_) return std::nullopt;
  auto evaluation = insertion::SecureInputGuard::evaluate(keyPressDesktop_->accessibility,
                                                          application.category, application.bundleID);
  if (!evaluation.isBlocked) return std::nullopt;
  return evaluation;
}

std::optional<ContextCapture::Mode> ShortcutPress::contextCaptureMode(HotkeyAction action) const {
  if (action == HotkeyAction::command) return ContextCapture::Mode::command;
  if (neighbours_.formattingMode() == backend::FormattingMode::local && neighbours_.isAIFormattingAvailable())
    return ContextCapture::Mode::dictation;
  return std::nullopt;
}

void ShortcutPress::showCommandUnavailable(std::string_view eventCode, std::string_view message,
                                           std::string_view category) {
  pillPresenter_.setPillFeedback(TransientPillState::Simple::commandUnavailableCommandSpecific,
                                 TransientPillState::kCommandUnavailable);
  log_.warning(eventCode, message, category,
               {{"availability", commandAvailabilityName(ask_.currentCommandModeAvailability())}});
}

void ShortcutPress::blockRecordingForSecureInput(const foundation::DiagnosticLog::Metadata& evaluation,
                                                 HotkeyAction action) {
  session_.setDictationPasteTarget(std::nullopt);
  ask_.clearReviewPasteTarget();
  session_.forgetDictationContext();
  auto metadata = evaluation;
  metadata["action"] = std::string(foundation::wireValue(action));
  log_.warning("recording.secure_input_blocked", "Recording blocked in secure input context", "security",
               metadata);
  pillPresenter_.setPillFeedback(TransientPillState::Simple::secureInputBlocked,
                                 TransientPillState::kSecureInputBlocked);
}

void ShortcutPress::startAssistantFollowUpCapture(HotkeyAction action, RecordingMode mode) {
  if (ask_.currentCommandModeAvailability() != CommandModeAvailability::ready) {
    showCommandUnavailable("compose.rewrite_hotkey.unavailable",
                           "Ask rewrite hotkey blocked before recording", "compose");
    session_.forgetDictationContext();
    return;
  }
  CaptureIntent intent;
  intent.action = action;
  intent.isCommandMode = true;
  intent.isAssistantFollowUp = true;
  // A hands-free follow-up is the one the pill's button starts, and is sent the same ways.
  if (mode == RecordingMode::toggle)
    intent.assistantFollowUpInputMode = ask::AssistantTurnFollowUpInputMode::clickToSubmit;
  session_.applyCaptureIntent(std::move(intent));
  session_.requestRecording(mode, mode == RecordingMode::ptt, false);
}

void ShortcutPress::startCaptureWithPressContext(HotkeyAction action, RecordingMode mode) {
  const bool isCommandMode = action == HotkeyAction::command;
  const auto application = readKeyPressApplication();
  session_.setContextAppIcon(application.icon);
  if (const auto evaluation = focusedSecureFieldEvaluation(application)) {
    blockRecordingForSecureInput(evaluation->diagnosticMetadata(), action);
    return;
  }
  if (!isCommandMode && paster_) {
    session_.setDictationPasteTarget(
        paster_->captureFocusedPasteTarget(application.category, application.bundleID));
  } else if (isCommandMode && ask_.currentCommandModeAvailability() != CommandModeAvailability::ready) {
    session_.forgetDictationContext();
    session_.setContextAppIcon(nullptr);
    showCommandUnavailable("command.unavailable", "Command mode blocked before recording", "app");
    return;
  }
  ContextCapture::CaptureResult captured;
  captured.context.appBundleID = application.bundleID;
  captured.context.appCategory = application.category;
  const auto captureMode = contextCaptureMode(action);
  ContextCapture* capture = captureMode ? keyPressContextCapture() : nullptr;
  if (capture) {
    const auto started = main_.clock().now();
    captured = capture->capture(*captureMode);
    const double latencyMs = fmt::seconds(main_.clock().now() - started) * 1000.0;
    if (isCommandMode && paster_)
      ask_.setReviewPasteTarget(
          paster_->captureFocusedPasteTarget(captured.context.appCategory, captured.context.appBundleID));
    publishCapturedContext(captured, application, isCommandMode);
    auto metadata = keyPressContextMetadata(captured);
    metadata["mode"] = std::string(foundation::wireValue(*captureMode));
    metadata["urlCaptured"] = fmt::flag(captured.context.url.has_value());
    metadata["urlHost"] = keyPressURLHost(captured.context.url);
    metadata["windowTitleCaptured"] = fmt::flag(captured.context.windowTitle.has_value());
    metadata["screenshotCaptured"] = fmt::flag(captured.context.screenshot.has_value());
    metadata["captureLatencyMs"] = fmt::fixed("%.0f", latencyMs);
    log_.info("context.captured",
              std::string(isCommandMode ? "Ask" : "Dictation") +
                  " context: " + captured.context.appName.value_or("unknown") + " (" +
                  std::string(cleanup::rawValue(captured.context.appCategory)) + ")",
              "context", metadata);
  }
  CaptureIntent intent;
  intent.action = action;
  intent.isCommandMode = isCommandMode;
  intent.dictationContext = captured.context;
  if (application.window) {
    intent.keyboardWindowID = application.window->windowID;
    intent.keyboardWindowPID = application.window->pid;
  }
  if (isCommandMode) {
    intent.selectionStatus = captured.selectionStatus;
    intent.selectionSource = captured.selectionSource;
  }
  session_.applyCaptureIntent(std::move(intent));
  if (isCommandMode && session_.activeCaptureIntent())
    session_.attachAskScreenshotPrefetch(ask_.prefetchAskScreenshot(
        session_.activeCaptureIntent()->dictationContext, session_.activeCaptureIntent()->selectionStatus));
  session_.requestRecording(mode, mode == RecordingMode::ptt, false);
}

// The captured icon, else the front application's, and the notice naming the context.
void ShortcutPress::publishCapturedContext(const ContextCapture::CaptureResult& captured,
                                           const KeyPressApplication& application, bool isCommandMode) {
  session_.setContextAppIcon(captured.appIcon ? captured.appIcon : application.icon);
  pillPresenter_.setPillFeedback(
      keyPressContextNotice(captured.context, isCommandMode, captured.selectionStatus), 0, true);
}

void ShortcutPress::handlePromoteToCommand() {
  if (!ask_.commandModeEnabled().get() || session_.state().get() != State::recording ||
      session_.recordingMode() != RecordingMode::ptt || session_.progress().isCommandModeRecording)
    return;
  const auto application = readKeyPressApplication();
  session_.setContextAppIcon(application.icon);
  if (const auto evaluation = focusedSecureFieldEvaluation(application)) {
    log_.warning("command.secure_input_blocked", "Assistant promotion blocked in secure input context",
                 "security", evaluation->diagnosticMetadata());
    pillPresenter_.setPillFeedback(TransientPillState::Simple::secureInputBlocked,
                                   TransientPillState::kSecureInputBlocked);
    return;
  }
  if (ask_.currentCommandModeAvailability() != CommandModeAvailability::ready) {
    showCommandUnavailable("command.unavailable", "Assistant promotion blocked — availability not ready",
                           "app");
    return;
  }
  ContextCapture::CaptureResult captured;
  captured.context.appBundleID = application.bundleID;
  captured.context.appCategory = application.category;
  double latencyMs = 0;
  if (auto* capture = keyPressContextCapture()) {
    const auto started = main_.clock().now();
    captured = capture->capture(ContextCapture::Mode::command);
    latencyMs = fmt::seconds(main_.clock().now() - started) * 1000.0;
  }
  CaptureIntent intent;
  intent.action = HotkeyAction::command;
  intent.isCommandMode = true;
  intent.dictationContext = captured.context;
  intent.selectionStatus = captured.selectionStatus;
  intent.selectionSource = captured.selectionSource;
  session_.applyCaptureIntent(std::move(intent));
  if (session_.activeCaptureIntent())
    session_.attachAskScreenshotPrefetch(ask_.prefetchAskScreenshot(
        session_.activeCaptureIntent()->dictationContext, session_.activeCaptureIntent()->selectionStatus));
  publishCapturedContext(captured, application, true);
  auto metadata = keyPressContextMetadata(captured);
  metadata["captureLatencyMs"] = fmt::fixed("%.1f", latencyMs);
  log_.info("recording.promoted_to_command", "PTT reclassified as Assistant mid-flight", "app", metadata);
}

}  // namespace tavrin::app
