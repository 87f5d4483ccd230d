#pragma once
// The settings' key filter while a shortcut is recorded: every key press and release the
// application receives is turned into a key event by the same X keycode conversion the global
// listener uses (Qt's native scan code is the X keycode), handed to the capture session, and
// kept from the window (so Escape or Return record rather than act). Main thread only.

#include <QObject>
#include <memory>
#include <optional>

#include "platform/keys/X11KeyCodes.h"
#include "shortcuts/ShortcutCaptureSession.h"

namespace tavrin::ui::settings {

class ShortcutKeyFilter : public QObject {
 public:
  // Installs a filter on the application for `session`; removing the returned monitor removes
  // and deletes the filter.
  static std::optional<shortcuts::ShortcutCaptureMonitor> install(
      std::weak_ptr<shortcuts::ShortcutCaptureSession> session);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ShortcutKeyFilter(std::weak_ptr<shortcuts::ShortcutCaptureSession> session);
  void remove();

  std::weak_ptr<shortcuts::ShortcutCaptureSession> session_;
  shortcuts::X11KeyEventConverter converter_;
  bool filtering_ = false;
  bool removed_ = false;
};

}  // namespace tavrin::ui::settings
