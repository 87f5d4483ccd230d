#pragma once
// The running app: decides whether this launch may run (not a second copy), builds the
// desktop services and the one app state on Qt's event loop, the tray menu and the windows,
// and answers Quit and every end of the desktop session (SIGTERM, SIGINT, SIGHUP, the X
// connection breaking, the session or accessibility bus going away) with the one quit: the
// app's termination, then the app state's teardown, which writes or keeps what the stores owe,
// then the stores' and the log's last writes. Nothing is torn down after that: the process
// ends without exit handlers (foundation::posix::endProcessNow) and with its windows standing,
// so nothing is written after the libraries go and nothing reaches for a display that is gone.
// URLs from the command line or from a later copy go to a waiting browser sign-in first,
// then to the app state. Main thread only; one per process.

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/TavrinAppConfig.h"

namespace tavrin::foundation {
class AppEnvironment;
}

namespace tavrin::ui::shell {

class TavrinApplication {
 public:
  // Reads the backend configuration; none when it cannot be loaded.
  static std::optional<backend::TavrinAppConfig> loadConfiguration();
  // What must happen before the QApplication exists.
  static void prepareProcess(const std::optional<backend::TavrinAppConfig>& configuration);

  TavrinApplication(std::optional<backend::TavrinAppConfig> configuration, std::vector<std::string> urls);
  ~TavrinApplication();
  TavrinApplication(const TavrinApplication&) = delete;
  TavrinApplication& operator=(const TavrinApplication&) = delete;

  // Runs until the app quits and does the quit's work; the process's exit status. The process
  // must then end without tearing this down (foundation::posix::endProcessNow).
  int run();

 private:
  struct Parts;
  void build();
  void requestTermination();
  // The quit's work after the event loop; a call made while an earlier one waits goes on from
  // there.
  void finish();
  // The settings store writes what it still owes and the log what it holds.
  void writeTheStores();
  // Qt's display connection broke: Qt ends the process on its next turn, so the quit's work
  // runs here, without Qt's events or the windows' teardown, and ends the process.
  [[noreturn]] void quitWithoutTheDisplay();
  static void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
  void openURLs(const std::vector<std::string>& urls);

  std::optional<backend::TavrinAppConfig> configuration_;
  std::vector<std::string> urls_;
  std::unique_ptr<Parts> parts_;
  // Set once the app is built.
  std::shared_ptr<foundation::AppEnvironment> environment_;
};

}  // namespace tavrin::ui::shell
