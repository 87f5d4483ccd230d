#include "ui/settings/ShortcutKeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace tavrin::ui::settings {

using shortcuts::KeyEventType;
using shortcuts::ShortcutCaptureSession;

ShortcutKeyFilter::ShortcutKeyFilter(std::weak_ptr<ShortcutCaptureSession> session)
    : session_(std::move(session)) {}

std::optional<shortcuts::ShortcutCaptureMonitor> ShortcutKeyFilter::install(
    std::weak_ptr<ShortcutCaptureSession> session) {
  auto* application = QCoreApplication::instance();
  if (!application) return std::nullopt;
  auto* filter = new ShortcutKeyFilter(std::move(session));
  application->installEventFilter(filter);
  QPointer<ShortcutKeyFilter> guard(filter);
  return shortcuts::ShortcutCaptureMonitor{[guard] {
    if (guard) guard->remove();
  }};
}

void ShortcutKeyFilter::remove() {
  if (removed_) return;
  removed_ = true;
  if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
  // Removed from inside its own handling (a key that ends the capture): deleted once it returns.
  if (filtering_) {
    deleteLater();
  } else {
    delete this;
  }
}

bool ShortcutKeyFilter::eventFilter(QObject*, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
    return false;
  if (removed_) return false;
  // A session that went away without ending its capture: the keys are the window's again.
  if (session_.expired()) {
    filtering_ = true;
    remove();
    return false;
  }
  if (type == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  if (keyEvent->isAutoRepeat()) return true;
  const auto converted = converter_.convert(keyEvent->nativeScanCode(), type == QEvent::KeyPress);
  if (converted && converted->type != KeyEventType::keyUp) {
    filtering_ = true;
    ShortcutCaptureSession::handleMonitoredEvent(session_, *converted);
    filtering_ = false;
  }
  return true;
}

}  // namespace tavrin::ui::settings
