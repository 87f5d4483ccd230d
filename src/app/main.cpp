// The tavrin executable: the tray app. Arguments are URLs the desktop opened with us (the
// browser's sign-in callbacks); a second copy hands them to the first and ends.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/onnxruntime/OnnxRuntimeLibrary.h"
#include "platform/posix/CoreDumps.h"
#include "platform/posix/ProcessEnd.h"
#include "platform/x11/X11InputSession.h"
#include "ui/shell/TavrinApplication.h"

int main(int argc, char** argv) {
  // Before anything is read: a crash must not leave keys, tokens or dictations in a core file.
  if (!tavrin::foundation::posix::keepMemoryOutOfCoreDumps())
    std::fprintf(stderr, "tavrin: a crash could write this process's memory to a core file\n");
  // Before any thread starts: the speech runtime, loaded later on a worker, reports nothing.
  vocalframe::platform::keepOnnxRuntimeTelemetryOff();
  // Without a display Qt would abort with its own message; an autostart entry or a launcher
  // started outside the desktop session gets ours instead.
  if (const auto refusal = tavrin::platform::x11DisplayRefusal(); !refusal.empty()) {
    std::fprintf(stderr, "tavrin: %s\n", refusal.c_str());
    return 1;
  }
  std::vector<std::string> urls(argv + 1, argv + argc);
  const auto configuration = tavrin::ui::shell::TavrinApplication::loadConfiguration();
  tavrin::ui::shell::TavrinApplication::prepareProcess(configuration);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrin"));
  tavrin::ui::shell::TavrinApplication tavrin(configuration, std::move(urls));
  const int status = tavrin.run();
  // The quit's work is done and written: nothing runs after it, so no thread still working meets
  // the libraries torn down under it, and no window's teardown meets a display that is gone.
  tavrin::foundation::posix::endProcessNow(status);
}
