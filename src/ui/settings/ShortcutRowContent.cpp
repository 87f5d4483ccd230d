#include "ui/settings/ShortcutRowContent.h"

namespace tavrin::ui::settings {

using shortcuts::ShortcutBinding;
using shortcuts::ShortcutCaptureSession;
using shortcuts::ShortcutConflictEvaluation;

std::string ShortcutRowContent::captureTextOf(const ShortcutCaptureSession& session,
                                              const std::optional<ShortcutBinding>& currentBinding) {
  if (session.isRecording.get()) {
    if (const auto draft = session.draftBinding.get()) return ShortcutBinding::displayText(*draft);
    if (auto preview = session.livePreviewText.get()) return *preview;
    return "Press keys to add\u2026";
  }
  return currentBinding ? ShortcutBinding::displayText(*currentBinding) : "None";
}

ShortcutRowContent ShortcutRowContent::of(const ShortcutCaptureSession& session,
                                          const std::optional<ShortcutBinding>& currentBinding) {
  ShortcutRowContent content;
  content.captureText = captureTextOf(session, currentBinding);
  content.isRecording = session.isRecording.get();
  const bool hasDraft = session.draftBinding.get().has_value();
  content.captureTextIsPrimary = content.isRecording && hasDraft;
  content.confirmEnabled = hasDraft;
  const auto verdict = session.conflictEvaluation.get();
  if (verdict.severity == ShortcutConflictEvaluation::Severity::blocked)
    content.blockedMessage = verdict.message;
  return content;
}

}  // namespace tavrin::ui::settings
