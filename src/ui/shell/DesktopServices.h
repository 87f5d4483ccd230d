#pragma once
// The desktop side of the app state's services, built once at launch: the sound-server
// connection and its device manager, the network reachability monitor, the shortcut
// listener's key registry, the paster over the X11 clipboard, XTest keystrokes, EWMH
// windows and the accessibility bus, the same pieces for what a key press reads, and the
// accessibility elements with our own windows answered by Qt. A piece the session cannot give
// (no display, no accessibility bus) is left out and the app state degrades. Main thread;
// lives as long as the app state.

#include <memory>

#include "app/AppStateServices.h"
#include "foundation/AXCallInstrumentation.h"
#include "runtime/BoundedCallPool.h"

namespace tavrin::platform {
class AtspiSession;
class AtspiAccessibility;
class X11Clipboard;
class X11DesktopWindows;
class X11Keystrokes;
}  // namespace tavrin::platform
namespace tavrin::insertion {
class ClipboardManager;
class OwnWindowAccessibility;
class PasteSurfacePolicyStore;
class ShortcutListenerKeyRegistry;
}  // namespace tavrin::insertion

namespace tavrin::ui::shell {

class DesktopServices {
 public:
  DesktopServices(runtime::RunLoop& main, foundation::AppEnvironment& environment);
  ~DesktopServices();
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  // Fills the desktop members of `services`.
  void fill(app::AppStateServices& services) const;
  // Elements of every application, ours answered by Qt on the GUI thread; none without an
  // accessibility bus.
  std::shared_ptr<foundation::AccessibilityElementFactory> accessibilityElements() const { return elements_; }

 private:
  void buildPaster(runtime::RunLoop& main, foundation::AppEnvironment& environment);

  runtime::BoundedCallPool accessibilityCalls_{4};
  std::unique_ptr<foundation::AXCallInstrumentation> instrumentation_;
  std::shared_ptr<shortcuts::SyntheticKeyRegistry> syntheticKeys_;
  std::unique_ptr<insertion::ShortcutListenerKeyRegistry> keystrokeRegistry_;
  std::shared_ptr<platform::pulse::PulseConnection> soundServer_;
  std::shared_ptr<audio::AudioInputDeviceManaging> devices_;
  std::shared_ptr<app::NetworkReachabilityMonitoring> reachability_;
  std::shared_ptr<app::SystemPowerEvents> powerEvents_;
  std::unique_ptr<platform::X11DesktopWindows> windows_;
  std::unique_ptr<platform::X11Clipboard> clipboard_;
  std::unique_ptr<platform::X11Keystrokes> keystrokes_;
  std::shared_ptr<platform::AtspiSession> atspi_;
  std::unique_ptr<platform::AtspiAccessibility> accessibility_;
  std::shared_ptr<foundation::AccessibilityElementFactory> elements_;
  // What the paster reads of the focused field: our windows through elements_, others through AT-SPI.
  std::unique_ptr<insertion::OwnWindowAccessibility> focusedFields_;
  std::unique_ptr<insertion::PasteSurfacePolicyStore> surfacePolicies_;
  std::unique_ptr<insertion::ClipboardManager> clipboardManager_;
  std::shared_ptr<insertion::TextPasting> paster_;
  std::shared_ptr<app::KeyPressDesktop> keyPressDesktop_;
};

}  // namespace tavrin::ui::shell
