#include "ui/shell/QtApplicationActivity.h"

#include <QApplication>
#include <QWidget>

#include <filesystem>

#include "foundation/ChildProcess.h"
#include "runtime/NotificationCenter.h"

namespace tavrin::ui::shell {

QtApplicationActivity::QtApplicationActivity() {
  stateChanges_ =
      QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        runtime::NotificationCenter::defaultCenter().post(state == Qt::ApplicationActive
                                                              ? app::ApplicationActivity::kDidBecomeActive
                                                              : app::ApplicationActivity::kDidResignActive);
      });
}

QtApplicationActivity::~QtApplicationActivity() { QObject::disconnect(stateChanges_); }

bool QtApplicationActivity::isActive() const {
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void QtApplicationActivity::activate() {
  // An X11 window manager activates windows, not applications: the window the app has just put
  // in front asked for the keyboard itself, and that brings the app forward with it. Raising any
  // other window here would cover that one and take its keyboard.
}

std::vector<app::WindowListing> QtApplicationActivity::windows() const {
  std::vector<app::WindowListing> listing;
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    app::WindowListing entry;
    entry.className = window->metaObject()->className();
    if (!window->objectName().isEmpty()) entry.contentViewClassName = window->objectName().toStdString();
    entry.isVisible = window->isVisible();
    listing.push_back(std::move(entry));
  }
  return listing;
}

void QtApplicationActivity::relaunch() {
  const auto executable = std::filesystem::read_symlink("/proc/self/exe");
  // The helper waits for this process to end, so the new copy never meets our single-instance lock.
  foundation::relaunchAfterExit(executable.parent_path() / "tavrin-relaunch", executable, {});
  if (quit_) quit_();
}

}  // namespace tavrin::ui::shell
