#pragma once
// The one QApplication of a ui test binary, made on first use on the calling (main) thread and
// kept until exit, since Qt objects of one test may still be queued when the next begins.
// It runs on Qt's offscreen platform unless QT_QPA_PLATFORM names another; on the private
// desktop of scripts/with-desktop (TAVRIN_DESKTOP set) it uses that X display.

#include <QApplication>

namespace tavrin::ui::testing {

inline QApplication& qtTestApplication() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("TAVRIN_DESKTOP") ? "xcb" : "offscreen");
  static auto* application = new QApplication(argc, argv);
  return *application;
}

}  // namespace tavrin::ui::testing
