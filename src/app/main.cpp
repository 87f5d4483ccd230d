// The tavrin executable: the tray app. Arguments are URLs the desktop opened with us (the
// browser's sign-in callbacks); a second copy hands them to the first and ends.
#include <QApplication>
#include <string>
#include <vector>

#include "ui/shell/TavrinApplication.h"

int main(int argc, char** argv) {
  std::vector<std::string> urls(argv + 1, argv + argc);
  const auto configuration = tavrin::ui::shell::TavrinApplication::loadConfiguration();
  tavrin::ui::shell::TavrinApplication::prepareProcess(configuration);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrin"));
  tavrin::ui::shell::TavrinApplication tavrin(configuration, std::move(urls));
  return tavrin.run();
}
