#pragma once
// The shortcut section of the settings: three capture sessions (dictate, Ask, hands-free),
// kept for the section's whole life, and the row actions that drive them: begin, confirm,
// cancel, cancel-all, the refresh of their conflict verdicts and the reset of all shortcuts.
// A capture pauses the global shortcuts; each capture's confirm or cancel ends its pause once.
// The key filter that feeds a capture comes from the owner (the Qt widget installs one on the
// application). No toolkit. Main executor only.

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "shortcuts/ShortcutCaptureSession.h"

namespace tavrin::app {
class AppState;
}

namespace tavrin::ui::settings {

enum class ShortcutRowSlot { pushToTalk, ask, handsFree };
inline constexpr std::array kShortcutRowSlots = {ShortcutRowSlot::pushToTalk, ShortcutRowSlot::ask,
                                                 ShortcutRowSlot::handsFree};

class ShortcutSettingsModel {
 public:
  using Session = shortcuts::ShortcutCaptureSession;
  using Binding = shortcuts::ShortcutBinding;
  using Evaluation = shortcuts::ShortcutConflictEvaluation;
  // Installs a key filter that hands key events to the session; none when it cannot.
  using KeyFilterInstaller =
      std::function<std::optional<shortcuts::ShortcutCaptureMonitor>(std::weak_ptr<Session>)>;

  ShortcutSettingsModel(app::AppState& appState, KeyFilterInstaller installKeyFilter);
  // Ends any capture, so no key filter outlives the section.
  ~ShortcutSettingsModel();
  ShortcutSettingsModel(const ShortcutSettingsModel&) = delete;
  ShortcutSettingsModel& operator=(const ShortcutSettingsModel&) = delete;

  static Binding defaultBinding(ShortcutRowSlot slot);
  static shortcuts::ShortcutSlot conflictSlot(ShortcutRowSlot slot);

  Session& session(ShortcutRowSlot slot) const;
  std::shared_ptr<Session> sessionPointer(ShortcutRowSlot slot) const;
  // The binding in force for the row (for hands-free, the derived one in linked mode).
  std::optional<Binding> currentBinding(ShortcutRowSlot slot) const;

  // The evaluators the Ask and hands-free sessions start with, until the first refresh.
  Evaluation shortcutConflictCheck(const Binding& binding) const;
  Evaluation pushToTalkConflictCheck(const Binding& binding) const;

  void beginShortcutCapture(ShortcutRowSlot slot);
  void confirmShortcutCapture(ShortcutRowSlot slot);
  void cancelShortcutCapture(ShortcutRowSlot slot);
  void cancelAllShortcutCaptures();
  void refreshShortcutSessions();
  // The reset button: every capture ends, every shortcut returns to its default.
  void resetAllShortcuts();
  // The section went away: every capture ends.
  void disappear();

 private:
  std::shared_ptr<Session> makePushToTalkShortcutSession();
  std::shared_ptr<Session> makeAskShortcutSession();
  std::shared_ptr<Session> makeHandsFreeShortcutSession();
  std::optional<Binding> appBinding(ShortcutRowSlot slot) const;
  void storeBinding(ShortcutRowSlot slot, const Binding& binding);
  void endHotkeyPause();

  app::AppState& appState_;
  KeyFilterInstaller installKeyFilter_;
  std::array<std::shared_ptr<Session>, kShortcutRowSlots.size()> sessions_;
};

}  // namespace tavrin::ui::settings
