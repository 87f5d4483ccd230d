#pragma once
// The running app: decides whether this launch may run (not a second copy), builds the
// desktop services and the one app state on Qt's event loop, the tray menu and the windows,
// and answers Quit, SIGTERM and the end of the session through the app's termination.
// URLs from the command line or from a later copy go to a waiting browser sign-in first,
// then to the app state. Main thread only; one per process.

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/TavrinAppConfig.h"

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

  // Runs until the app quits; the process's exit status.
  int run();

 private:
  struct Parts;
  void build();
  void requestTermination();
  void openURLs(const std::vector<std::string>& urls);

  std::optional<backend::TavrinAppConfig> configuration_;
  std::vector<std::string> urls_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tavrin::ui::shell
