#pragma once
// What one shortcut row of the settings shows for its capture session and the binding in
// force: the capture field's text and look, which buttons, whether confirm is possible, and
// the blocking message. Pure; no toolkit. Main executor only (it reads the session).

#include <optional>
#include <string>

#include "shortcuts/ShortcutCaptureSession.h"

namespace tavrin::ui::settings {

struct ShortcutRowContent {
  std::string captureText;
  // A capture runs: the field is bordered and the cancel and confirm buttons show; otherwise
  // only the edit button does.
  bool isRecording = false;
  // The text is in the primary style (a draft while recording); secondary otherwise.
  bool captureTextIsPrimary = false;
  bool confirmEnabled = false;
  // Shown under the main line only for a blocked verdict; warnings are not shown.
  std::optional<std::string> blockedMessage;

  bool operator==(const ShortcutRowContent&) const = default;

  static std::string captureTextOf(const shortcuts::ShortcutCaptureSession& session,
                                   const std::optional<shortcuts::ShortcutBinding>& currentBinding);
  static ShortcutRowContent of(const shortcuts::ShortcutCaptureSession& session,
                               const std::optional<shortcuts::ShortcutBinding>& currentBinding);
};

}  // namespace tavrin::ui::settings
