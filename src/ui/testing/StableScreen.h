#pragma once
// For desktop tests: the whole screen as a pixel check reads it, once the picture is still. Each
// capture is one read of the root window (XGetImage, with no compositor in between); captures are
// taken, with this process's events handled between them so its windows paint, until two in a
// row agree. Test thread, on the private desktop.

#include <QApplication>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/x11/TestDesktop.h"

namespace tavrin::ui::testing {

// Shows the top-level `window` at (40, 40) and returns once the window manager has mapped it;
// false when it has not within five seconds (a loaded machine maps slowly).
inline bool showOnScreen(QWidget& window) {
  window.move(40, 40);
  window.show();
  for (int turn = 0; turn < 500 && !window.windowHandle()->isExposed(); ++turn) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return window.windowHandle()->isExposed();
}

// The screen once two captures in a row agree on `area` (the whole screen when empty), kept as
// `shotName` under the build folder's renders; null when the screen cannot be read or does not
// keep still for about two seconds.
inline QImage stableScreenPicture(const std::string& shotName, const QRect& area = {}) {
  const auto shot = std::filesystem::path(TAVRIN_UI_RENDERS_DIR) / (shotName + ".ppm");
  std::filesystem::create_directories(shot.parent_path());
  QImage last;
  for (int capture = 0; capture < 60; ++capture) {
    for (int turn = 0; turn < 3; ++turn) {
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
    if (!platform::saveScreenshot(shot.string())) return {};
    QImage picture(QString::fromStdString(shot.string()));
    const QRect compared = area.isEmpty() ? picture.rect() : area & picture.rect();
    if (!last.isNull() && !picture.isNull() && last.copy(compared) == picture.copy(compared)) return picture;
    last = std::move(picture);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

}  // namespace tavrin::ui::testing
