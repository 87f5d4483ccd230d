#pragma once
// The active window and its application through EWMH (_NET_ACTIVE_WINDOW, _NET_WM_PID,
// WM_CLASS, the window title), its icon (_NET_WM_ICON), and activation of an application's window by client
// message. Main thread.

#include <memory>
#include <string>

#include "insertion/DesktopWindows.h"
#include "insertion/TextPasting.h"

struct _XDisplay;

namespace tavrin::platform {

class X11DesktopWindows final : public insertion::DesktopWindows, public insertion::ApplicationActivation {
 public:
  static std::unique_ptr<X11DesktopWindows> open(const std::string& displayName = {});
  ~X11DesktopWindows() override;

  std::optional<insertion::ActiveWindow> activeWindow() override;
  std::shared_ptr<const insertion::ApplicationIcon> windowIcon(int64_t windowID) override;
  // Asks the window manager to activate the first client window of the process.
  bool activate(int32_t pid) override;
  // Asks the window manager to activate the client window with this id, when it lists it.
  bool activateWindow(int64_t windowID) override;
  bool isWindowActive(int64_t windowID) override;

 private:
  explicit X11DesktopWindows(_XDisplay* display) : display_(display) {}
  void requestActivation(unsigned long window);
  _XDisplay* display_;
};

}  // namespace tavrin::platform
